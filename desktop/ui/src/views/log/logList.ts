// The log view's lists: rows of the session list and of the full log, search, sort, paging, the
// session figures and the texts around them.

import type { LocalQso } from "../transmit/logRecord";
import type { QsoDto } from "./commands";
import { dxccOf } from "./dxcc/dxcc";
import { gridDistanceKm } from "./locator";

export const PAGE_SIZE = 200;

/** When this window's page loaded: "this session" starts here. */
export const PAGE_LOADED_MS = Date.now();

export interface LogRow {
  key: string;
  call: string;
  grid: string;
  rstSent: string;
  rstRcvd: string;
  freqKhz: number;
  band: string;
  timeMs: number;
  myCall: string;
  myGrid: string;
  comment?: string;
  mode?: string;
}

export type SortKey = "time" | "call" | "band" | "mode" | "grid" | "dist";

export interface Sort {
  key: SortKey;
  down: boolean;
}

export const DEFAULT_SORT: Sort = { key: "time", down: true };

export function rowFromDto(q: QsoDto): LogRow {
  return {
    key: `db${q.id}`,
    call: q.call,
    grid: q.grid,
    rstSent: q.rst_sent,
    rstRcvd: q.rst_rcvd,
    freqKhz: q.freq_hz / 1000,
    band: q.band,
    timeMs: q.time_ms,
    myCall: q.my_call,
    myGrid: q.my_grid,
    ...(q.comment ? { comment: q.comment } : {}),
    ...(q.mode ? { mode: q.mode } : {}),
  };
}

export function rowFromLocal(q: LocalQso, index: number): LogRow {
  return { ...q, key: `s${index}` };
}

/** The front end's own contacts newest first, without simulated ones; `sinceMs` keeps the later ones. */
export function sessionRows(log: readonly LocalQso[], sinceMs: number, search: string): LogRow[] {
  const needle = search.trim().toUpperCase();
  const rows: LogRow[] = [];
  for (let i = log.length - 1; i >= 0; i--) {
    const q = log[i];
    if (q.simulated || q.timeMs < sinceMs) continue;
    if (needle && !matches(q, needle)) continue;
    rows.push(rowFromLocal(q, i));
  }
  return rows;
}

function matches(q: Pick<LocalQso, "call" | "band" | "grid">, needle: string): boolean {
  return (
    q.call.includes(needle) ||
    (dxccOf(q.call) ?? "").toUpperCase().includes(needle) ||
    q.band.toUpperCase() === needle ||
    q.grid.toUpperCase().startsWith(needle)
  );
}

/** Km from the station's grid, or null. */
export function rowDistance(row: Pick<LogRow, "grid">, stationGrid: string): number | null {
  return stationGrid && row.grid ? gridDistanceKm(stationGrid, row.grid) : null;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The rows ordered by the column, stably; texts compare by character codes. */
export function sortRows(rows: readonly LogRow[], sort: Sort, stationGrid: string): LogRow[] {
  const sign = sort.down ? -1 : 1;
  const value: Record<SortKey, (r: LogRow) => number | string> = {
    time: (r) => r.timeMs,
    call: (r) => r.call,
    band: (r) => r.band,
    mode: (r) => r.mode || "FT8",
    grid: (r) => r.grid,
    dist: (r) => rowDistance(r, stationGrid) ?? -1,
  };
  const of = value[sort.key];
  return rows
    .map((r, i) => ({ r, i, v: of(r) }))
    .sort((a, b) => sign * (typeof a.v === "number" ? a.v - (b.v as number) : byText(a.v, b.v as string)) || a.i - b.i)
    .map((x) => x.r);
}

/** A click on a column: the same one turns round; another starts newest or furthest first for
 *  time and distance, A to Z for the others. */
export function nextSort(sort: Sort, key: SortKey): Sort {
  if (sort.key === key) return { key, down: !sort.down };
  return { key, down: key === "time" || key === "dist" };
}

/** The back end orders by time where the page orders by distance. */
export function serverSort(key: SortKey): string {
  return key === "dist" ? "time" : key;
}

export function pagerText(page: number, total: number): string {
  const first = page * PAGE_SIZE + 1;
  const last = Math.min(total, (page + 1) * PAGE_SIZE);
  return `${first}–${last} of ${total}`;
}

export function hasOlderPage(page: number, total: number): boolean {
  return (page + 1) * PAGE_SIZE < total;
}

const two = (n: number) => String(n).padStart(2, "0");

export function utcDate(ms: number): string {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
}

export function utcHm(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
}

export function exportFileName(nowMs: number): string {
  return `wyr-decoder-${utcDate(nowMs)}.adi`;
}

/** The QSL mark of a row: a tick when confirmed on its band, a dot when only on others. */
export function qslMark(confirmed: Readonly<Record<string, string[]>>, call: string, band: string): { mark: string; title: string } | null {
  const bands = confirmed[call];
  if (!bands || bands.length === 0) return null;
  if (bands.includes(band.toLowerCase())) return { mark: "✓", title: `Confirmed on ${band}` };
  return { mark: "·", title: `Confirmed on ${bands.join(", ")} (not this band)` };
}

export interface SessionFigures {
  session: number;
  lastHour: number;
  today: number;
  bestDx: { call: string; km: number } | null;
}

export function sessionFigures(log: readonly LocalQso[], nowMs: number, sinceMs: number, stationGrid: string): SessionFigures {
  const midnight = Math.floor(nowMs / 86_400_000) * 86_400_000;
  const figures: SessionFigures = { session: 0, lastHour: 0, today: 0, bestDx: null };
  for (const q of log) {
    if (q.simulated) continue;
    if (q.timeMs >= nowMs - 3_600_000) figures.lastHour++;
    if (q.timeMs >= midnight) figures.today++;
    if (q.timeMs < sinceMs) continue;
    figures.session++;
    const km = rowDistance(q, stationGrid);
    if (km !== null && (figures.bestDx === null || km > figures.bestDx.km)) figures.bestDx = { call: q.call, km };
  }
  return figures;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const isAre = (n: number) => (n === 1 ? "is" : "are");

/** The question before contacts go into the shared log: T in the file, N of them new. */
export function sharedLogQuestion(total: number, fresh: number): string {
  const old = total - fresh;
  return [
    "This is the shared WYR log, used by all your Quorvane Ham Radio programs.",
    "",
    `The file holds ${plural(total, "contact")}: ${fresh} ${isAre(fresh)} new and ${old} ${isAre(old)} already in the log (those will be skipped).`,
    "",
    `Please check this is not a log you have already loaded from another program. Add the ${plural(fresh, "new contact")}?`,
  ].join("\n");
}
