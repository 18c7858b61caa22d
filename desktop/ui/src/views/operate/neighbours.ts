// What the decode views need of the QSO log's front end: countries, worked-before and the running
// contest. The log's feature brings the prefix table and the contest rules; until it does, a
// call has no country and no contest counts multipliers, so those columns stay empty.

import type { AppState } from "../../app/store";
import { baseCall } from "../log/start";
import type { ContestLogEntry } from "../transmit/logInput";
import type { ContestContext } from "../transmit/messages";
import type { StandardContestLog } from "../transmit/sequencer";

/** The DXCC entity of a call; none until the prefix table is built. */
export function dxccCountry(_call: string): string | null {
  return null;
}

export function isWorked(worked: Readonly<Record<string, number>>, call: string): boolean {
  const upper = call.toUpperCase();
  return upper in worked || baseCall(upper) in worked;
}

/** The entities of the worked calls. */
export function workedCountries(worked: Readonly<Record<string, number>>): Set<string> {
  const found = new Set<string>();
  for (const call of Object.keys(worked)) {
    const country = dxccCountry(call);
    if (country) found.add(country);
  }
  return found;
}

/** New under the scope: "any" asks for an entity never worked; "band" also for one not yet on this band. */
export function isNewDxcc(
  country: string,
  band: string,
  scope: string,
  worked: ReadonlySet<string>,
  dxccBands: Readonly<Record<string, string[]>>,
): boolean {
  const bands = dxccBands[country] ?? [];
  if (!worked.has(country) && bands.length === 0) return true;
  return scope === "band" && bands.length > 0 && band !== "" && !bands.includes(band);
}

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

function locatorCentre(loc: string): [number, number] | null {
  const l = loc.toUpperCase();
  if (!/^[A-R]{2}[0-9]{2}([A-X]{2})?$/.test(l)) return null;
  const A = "A".charCodeAt(0);
  let lon = (l.charCodeAt(0) - A) * 20 - 180 + Number(l[2]) * 2;
  let lat = (l.charCodeAt(1) - A) * 10 - 90 + Number(l[3]);
  if (l.length === 6) {
    lon += ((l.charCodeAt(4) - A) + 0.5) * (2 / 24);
    lat += ((l.charCodeAt(5) - A) + 0.5) * (1 / 24);
  } else {
    lon += 1;
    lat += 0.5;
  }
  return [lat, lon];
}

/** Great-circle distance in whole km between the centres of two squares, or null. */
export function gridDistanceKm(a: string, b: string): number | null {
  const p = locatorCentre(a);
  const q = locatorCentre(b);
  if (!p || !q) return null;
  const rad = Math.PI / 180;
  const dLat = (q[0] - p[0]) * rad;
  const dLon = (q[1] - p[1]) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(p[0] * rad) * Math.cos(q[0] * rad) * Math.sin(dLon / 2) ** 2;
  return Math.round(2 * 6371 * Math.asin(Math.min(1, Math.sqrt(h))));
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

/** The initial great-circle bearing in whole degrees from one square's centre to another's, or null. */
export function gridBearing(a: string, b: string): number | null {
  const p = locatorCentre(a);
  const q = locatorCentre(b);
  if (!p || !q) return null;
  const rad = Math.PI / 180;
  const dLon = (q[1] - p[1]) * rad;
  const y = Math.sin(dLon) * Math.cos(q[0] * rad);
  const x = Math.cos(p[0] * rad) * Math.sin(q[0] * rad) - Math.sin(p[0] * rad) * Math.cos(q[0] * rad) * Math.cos(dLon);
  return Math.round((((Math.atan2(y, x) / rad) % 360) + 360) % 360);
}
