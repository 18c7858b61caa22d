// The transmit panel's reminder that contacts go into the running contest's own log.
import { useApp, usePage } from "../../frame/pageContext";
import { CONTEST_DEFINITIONS } from "../transmit/contestDefinitions";
import { runningContest } from "./rules";

export function ContestBanner() {
  const { actions } = usePage();
  const log = useApp(runningContest);
  if (!log) return null;
  return (
    <button type="button" className="contest-banner" title="Open the contest window" onClick={() => actions.openContest()}>
      {CONTEST_DEFINITIONS[log.contest]?.label ?? log.name} · {log.entries.length} QSOs in its own log
    </button>
  );
}
