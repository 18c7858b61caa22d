// The "NOW" strip's count of stations heard in the last 3 minutes that would add a new country,
// a country on this band or a new square; a click opens the Call Roster.
import { useApp, usePage } from "../../frame/pageContext";
import { WANTED_MAX_AGE_S, wantedCount } from "./roster";
import { useRoster } from "./useRoster";

const OPTIONS = { maxAgeS: WANTED_MAX_AGE_S, cqOnly: false, neededOnly: false };

export function WantedPill() {
  const { actions } = usePage();
  const n = wantedCount(useRoster(OPTIONS));
  const viewing = useApp((s) => s.view === "roster");
  if (n === 0) return null;
  return (
    <button
      type="button"
      className="pill"
      data-tone="ok"
      data-testid="wanted-pill"
      title="Stations heard in the last 3 minutes that would add a new country, band or grid. Click to open the Call Roster."
      onClick={() => !viewing && actions.setView("roster")}
    >
      {n} wanted on the band
    </button>
  );
}
