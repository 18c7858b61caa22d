// What the decode views and the sequencer need of the QSO log's front end: countries,
// worked-before and the running contest.

import type { ActionContext } from "../../app/feature";
import type { AppState } from "../../app/store";
import { contestBookOf } from "../contest/book";
import { cqTag, isDupe, isNewMult, isStandardContest, runningContest, sentExchange, type ContestLog } from "../contest/rules";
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

/** The running contest log: the active one that has not ended. */
export function activeContest(s: Pick<AppState, "contests" | "activeContestId">): ContestLog | null {
  return runningContest(s);
}

export function isContestDupe(contest: ContestLog, call: string, band: string): boolean {
  return isDupe(contest, call, band);
}

/** Whether the station would be a new multiplier on the band, from its grid and exchange when known. */
export function isNewContestMult(contest: ContestLog, call: string, band: string, grid = "", exchange = ""): boolean {
  return isNewMult(contest, call, band, grid, exchange);
}

/** The running contest as the sequencer works in it: one with its own exchange, one using the
 *  standard messages, and its CQ tag. */
export function sequencerContest(s: AppState): { context: ContestContext | null; standard: StandardContestLog | null; cqTag: string | null } {
  const log = runningContest(s);
  if (!log) return { context: null, standard: null, cqTag: null };
  const band = s.settings.band.name;
  const tag = cqTag(s.settings.contest, log.contest);
  const myGrid4 = log.myGrid.slice(0, 4).toUpperCase();
  const has = (call: string) => isDupe(log, call, band);
  if (isStandardContest(log.contest)) return { context: null, standard: { myGrid4, has }, cqTag: tag || null };
  return {
    context: { contest: log.contest, exch: (serial) => sentExchange(log, serial), serial: log.nextSerial, cqTag: tag, myGrid4, isDupe: has },
    standard: null,
    cqTag: tag || null,
  };
}

/** Adds a worked station to the running contest log; false while there is none or it is refused. */
export function logContestQso(ctx: Pick<ActionContext, "store" | "frame" | "bridge">, entry: ContestLogEntry): boolean {
  return contestBookOf(ctx).log(entry);
}
