// The roster: for every station heard in this run, what it would add to the log (a new entity,
// an entity new on this band, a new square, a new call, or nothing), sorted so the wanted ones
// come first.

import type { HeardStation } from "../operate/decodeList";
import { baseCall, dxccOf } from "../log/dxcc/dxcc";
import { gridBearing, gridDistanceKm } from "../log/locator";
import { gridSquare, hasWorked, isNewEntity, workedEntities, type EntityBands, type Worked, type WorkedGrids } from "../log/worked";

export type Need = "dxcc" | "band" | "grid" | "new" | "wkd";

export const NEED_LABEL: Record<Need, string> = { dxcc: "DXCC", band: "BAND", grid: "GRID", new: "NEW", wkd: "WKD" };
const NEED_RANK: Record<Need, number> = { dxcc: 0, band: 1, grid: 2, new: 3, wkd: 4 };
const NO_NEED_RANK = 5;

export interface NeedContext {
  worked: Worked;
  dxccBands: EntityBands;
  workedGrids: WorkedGrids;
  scope: string;
  band: string;
}

/** What the station would add; null while nothing is known of the log. */
export function classifyNeed(call: string, grid: string | null, ctx: NeedContext): Need | null {
  if (!hasWorked(ctx.worked)) return null;
  const entity = dxccOf(call);
  if (entity) {
    const entities = workedEntities(ctx.worked);
    if (isNewEntity(entity, ctx.band, "any", entities, ctx.dxccBands)) return "dxcc";
    if (ctx.scope === "band" && isNewEntity(entity, ctx.band, "band", entities, ctx.dxccBands)) return "band";
  }
  const square = gridSquare(grid);
  if (square && !(square in ctx.workedGrids)) return "grid";
  return call in ctx.worked || baseCall(call) in ctx.worked ? "wkd" : "new";
}

/** How long a station heard counts for the status strip's wanted pill. */
export const WANTED_MAX_AGE_S = 180;

/** The entries that would add a new country, a country on this band or a new square. */
export function wantedCount(entries: readonly Pick<RosterEntry, "need">[]): number {
  return entries.filter((e) => e.need === "dxcc" || e.need === "band" || e.need === "grid").length;
}

export interface RosterEntry extends HeardStation {
  need: Need | null;
  country: string | null;
  km: number | null;
  brg: number | null;
  ageS: number;
}

export interface RosterOptions {
  /** 0: no limit. */
  maxAgeS: number;
  cqOnly: boolean;
  neededOnly: boolean;
  context: NeedContext;
  stationGrid: string;
}

const collator = new Intl.Collator();

export function rosterEntries(heard: Readonly<Record<string, HeardStation>>, nowMs: number, o: RosterOptions): RosterEntry[] {
  const out: RosterEntry[] = [];
  for (const h of Object.values(heard)) {
    const ageS = Math.max(0, Math.round((nowMs - h.slot_ms) / 1000));
    if ((o.maxAgeS > 0 && ageS > o.maxAgeS) || (o.cqOnly && !h.cq)) continue;
    const need = classifyNeed(h.call, h.grid, o.context);
    if (o.neededOnly && (need === null || need === "wkd")) continue;
    const both = o.stationGrid !== "" && h.grid !== null;
    // Written out field by field: one object shape for every entry keeps the rebuild cheap.
    out.push({
      call: h.call,
      grid: h.grid,
      snr: h.snr,
      freq: h.freq,
      slot_ms: h.slot_ms,
      count: h.count,
      cq: h.cq,
      need,
      country: dxccOf(h.call),
      km: both ? gridDistanceKm(o.stationGrid, h.grid!) : null,
      brg: both ? gridBearing(o.stationGrid, h.grid!) : null,
      ageS,
    });
  }
  const rank = (e: RosterEntry) => (e.need === null ? NO_NEED_RANK : NEED_RANK[e.need]);
  return out.sort((a, b) => rank(a) - rank(b) || a.ageS - b.ageS || collator.compare(a.call, b.call));
}

/** "{s}s" below 90 s, "{m}m" below 90 min, else "{h}h". */
export function formatAge(s: number): string {
  if (s < 90) return `${s}s`;
  if (s < 5400) return `${Math.round(s / 60)}m`;
  return `${Math.round(s / 3600)}h`;
}

export type HeardSort = "recent" | "closest" | "furthest" | "strongest" | "weakest" | "most";

export const HEARD_SORTS: readonly (readonly [HeardSort, string])[] = [
  ["recent", "Recent"],
  ["closest", "Closest"],
  ["furthest", "Furthest"],
  ["strongest", "Strongest"],
  ["weakest", "Weakest"],
  ["most", "Most heard"],
];

/** The Stations Heard panel's order; ties go to the more recently heard. */
export function sortHeard(entries: readonly RosterEntry[], by: HeardSort): RosterEntry[] {
  if (by === "recent") return [...entries];
  const last = (v: number | null, up: boolean) => (v === null ? Infinity : up ? v : -v);
  const key: Record<Exclude<HeardSort, "recent">, (e: RosterEntry) => number> = {
    closest: (e) => last(e.km, true),
    furthest: (e) => last(e.km, false),
    strongest: (e) => -e.snr,
    weakest: (e) => e.snr,
    most: (e) => -e.count,
  };
  const of = key[by];
  return [...entries].sort((a, b) => of(a) - of(b) || a.ageS - b.ageS);
}

/** The typed grid of a station: letters A-X and digits only, upper case, at most 6. */
export function cleanGrid(text: string): string | null {
  const g = text.toUpperCase().replace(/[^A-X0-9]/g, "").slice(0, 6);
  return g === "" ? null : g;
}
