// The award figures, worked out from the worked and confirmed bookkeeping.

import { dxccOf } from "../log/dxcc/dxcc";
import { gridToLatLon } from "../log/locator";
import type { EntityBands } from "../log/worked";
import { wabSquare } from "./wab";

export const FIVE_BANDS = ["80m", "40m", "20m", "15m", "10m"] as const;
export const CHALLENGE_BANDS = ["160m", "80m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m"] as const;
export const WAB_TIERS = [
  { name: "Basic", threshold: 300 },
  { name: "Bronze", threshold: 600 },
  { name: "Silver", threshold: 900 },
  { name: "Gold", threshold: 1200 },
  { name: "Platinum", threshold: 1500 },
  { name: "Sapphire", threshold: 1800 },
] as const;

export const US_STATES: readonly [string, string][] = (
  "AL Alabama,AK Alaska,AZ Arizona,AR Arkansas,CA California,CO Colorado,CT Connecticut,DE Delaware,FL Florida,GA Georgia," +
  "HI Hawaii,ID Idaho,IL Illinois,IN Indiana,IA Iowa,KS Kansas,KY Kentucky,LA Louisiana,ME Maine,MD Maryland,MA Massachusetts," +
  "MI Michigan,MN Minnesota,MS Mississippi,MO Missouri,MT Montana,NE Nebraska,NV Nevada,NH New Hampshire,NJ New Jersey," +
  "NM New Mexico,NY New York,NC North Carolina,ND North Dakota,OH Ohio,OK Oklahoma,OR Oregon,PA Pennsylvania,RI Rhode Island," +
  "SC South Carolina,SD South Dakota,TN Tennessee,TX Texas,UT Utah,VT Vermont,VA Virginia,WA Washington,WV West Virginia," +
  "WI Wisconsin,WY Wyoming"
)
  .split(",")
  .map((s) => [s.slice(0, 2), s.slice(3)]);

/** Each entity with its bands; an entity known only from a worked call has none. */
export function entityBands(dxccBands: EntityBands, workedCalls: readonly string[]): Map<string, Set<string>> {
  const out = new Map(Object.entries(dxccBands).map(([e, bands]) => [e, new Set(bands)]));
  for (const call of workedCalls) {
    const e = dxccOf(call);
    if (e !== null && !out.has(e)) out.set(e, new Set());
  }
  return out;
}

export function awardTotals(entities: Map<string, Set<string>>, bands: readonly string[]) {
  const perBand = Object.fromEntries(bands.map((b) => [b, [...entities.values()].filter((s) => s.has(b)).length]));
  const challenge = CHALLENGE_BANDS.reduce((sum, b) => sum + [...entities.values()].filter((s) => s.has(b)).length, 0);
  const fiveBand = [...entities.values()].filter((s) => FIVE_BANDS.every((b) => s.has(b))).length;
  return { names: [...entities.keys()], perBand, challenge, fiveBand };
}

export function countFields(grids: readonly string[]): number {
  return new Set(grids.map((g) => g.slice(0, 2).toUpperCase())).size;
}

export function confirmedCountries(confirmedCalls: readonly string[]): number {
  return new Set(confirmedCalls.map(dxccOf).filter((e) => e !== null)).size;
}

export function workedAllStates(confirmedStates: Record<string, string[]>): number {
  return US_STATES.filter(([code]) => (confirmedStates[code]?.length ?? 0) > 0).length;
}

/** The distinct WAB squares of the grids; grids outside the British grid count nothing. */
export function workedAllBritain(grids: readonly string[]): number {
  const squares = new Set<string>();
  for (const g of grids) {
    const p = gridToLatLon(g.toUpperCase());
    const sq = p ? wabSquare(p[0], p[1]) : null;
    if (sq) squares.add(sq);
  }
  return squares.size;
}
