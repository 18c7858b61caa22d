// What the decode views need of the QSO log's front end: countries, worked-before and the running
// contest. The log's feature brings the prefix table and the worked picture; until the contest
// rules are built, no contest counts multipliers.

import type { AppState } from "../../app/store";
import { dxccOf } from "../log/dxcc/dxcc";
import { hasWorked, isNewEntity, isWorkedCall, isWorkedOnBand, workedEntities } from "../log/worked";
import type { ContestLogEntry } from "../transmit/logInput";
import type { ContestContext } from "../transmit/messages";
import type { StandardContestLog } from "../transmit/sequencer";

export { gridBearing, gridDistanceKm } from "../log/locator";

/** The DXCC entity of a call, or null. */
export const dxccCountry = dxccOf;

export const isWorked = isWorkedCall;

export { isWorkedOnBand };

export { hasWorked };

/** The entities of the worked calls. */
export const workedCountries = workedEntities;

/** New under the scope: "any" asks for an entity never worked; "band" also for one not yet on this band. */
export const isNewDxcc = isNewEntity;

interface ContestEntry {
  call: string;
  band: string;
}

/** The running contest log: the active one that has not ended. */
export function activeContest(s: Pick<AppState, "contests" | "activeContestId">): { entries: ContestEntry[] } | null {
  const found = s.contests.find((c) => c.id === s.activeContestId && !c.ended);
  if (!found) return null;
  const entries = Array.isArray(found.entries) ? (found.entries as unknown as ContestEntry[]) : [];
  return { entries };
}

export function isContestDupe(contest: { entries: ContestEntry[] }, call: string, band: string): boolean {
  const upper = call.toUpperCase();
  return contest.entries.some((e) => e.call.toUpperCase() === upper && e.band === band);
}

/** Whether the station would be a new multiplier; no contest rules are built yet, so never. */
export function isNewContestMult(_contest: { entries: ContestEntry[] }, _call: string, _band: string): boolean {
  return false;
}

/** The running contest as the sequencer works in it: one with its own exchange, one using the
 *  standard messages, and its CQ tag. The contest rules are not built yet, so there is none. */
export function sequencerContest(_s: AppState): { context: ContestContext | null; standard: StandardContestLog | null; cqTag: string | null } {
  return { context: null, standard: null, cqTag: null };
}

/** Adds a worked station to the running contest log; false while there is none. */
export function logContestQso(_s: AppState, _entry: ContestLogEntry): boolean {
  return false;
}
