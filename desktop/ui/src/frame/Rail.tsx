// The navigation rail: the product's head, the views in order, the help button.
import { badgeCount } from "./format";
import { LayoutMenu } from "./LayoutMenu";
import { usePage, useApp } from "./pageContext";

export function Rail() {
  const { actions, parts } = usePage();
  const view = useApp((s) => s.view);
  const logged = useApp((s) => s.log.filter((q) => !q.simulated).length);
  const contest = useApp((s) => s.contests.find((c) => c.id === s.activeContestId && c.endedMs === null) ?? null);
  return (
    <nav className="rail" aria-label="Views">
      <div className="rail-head">
        <b>WYR Decoder</b>
        <small>v1.3.10</small>
      </div>
      {parts.railViews.map((v) => (
        <button
          key={v.id}
          type="button"
          className={view === v.id ? "rail-item on" : "rail-item"}
          aria-current={view === v.id ? "page" : undefined}
          data-view={v.id}
          title={v.id === "contest" ? (contest ? `${contest.name}: ${contest.entries.length} QSOs` : "Contest mode") : undefined}
          onClick={() => actions.setView(v.id)}
        >
          {v.label}
          {v.id === "log" && logged > 0 && <span className="badge">{badgeCount(logged)}</span>}
          {v.id === "contest" && contest && <span className="badge">{badgeCount(contest.entries.length)}</span>}
        </button>
      ))}
      <div className="rail-foot">
        <LayoutMenu />
        <button type="button" className="rail-item" onClick={() => actions.setView("support")}>
          Help
        </button>
      </div>
    </nav>
  );
}
