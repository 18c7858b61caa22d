// What a map pane shows, as points and lines: the stations heard, where PSK Reporter heard the
// station, the cluster's spots and the contacts made. Both renderers draw the same scene.

import { gridToLatLon } from "../log/locator";
import { adifBandOfMhz } from "../transmit/bandPlan";
import type { LocalQso } from "../transmit/logRecord";
import { NEED_LABEL, type Need, type RosterEntry } from "../roster/roster";
import type { JsonObject } from "../../app/call";
import type { ClusterSpot } from "../cluster/spots";
import { countryCentre } from "./countryCentre";
import type { LatLon } from "./geo";

export type PointKind = "me" | "cur" | "contact" | "station";

export interface ScenePoint extends LatLon {
  col: string;
  r: number;
  kind: PointKind;
  sel?: boolean;
  faint?: boolean;
  tip: string;
  call?: string;
  freq?: number;
  grid?: string;
  slotMs?: number;
}

export interface SceneLine {
  a: LatLon;
  b: LatLon;
  col: string;
  w: number;
  op: number;
  dash: boolean;
}

export interface Scene {
  me: LatLon | null;
  points: ScenePoint[];
  lines: SceneLine[];
}

export const ME_COLOUR = "#2dd4bf";
export const NEED_COLOUR: Record<Need | "none", string> = {
  dxcc: "#f472b6",
  band: "#a78bfa",
  grid: "#2dd4bf",
  new: "#3ddc84",
  wkd: "#7f8bb5",
  none: "#7f8bb5",
};
const NEED_RANK: Record<Need, number> = { dxcc: 0, band: 1, grid: 2, new: 3, wkd: 4 };
const HEARD_LINES = 60;

export const pos = (grid: string | null | undefined): LatLon | null => {
  const p = grid ? gridToLatLon(grid) : null;
  return p ? { lat: p[0], lon: p[1] } : null;
};

function withMe(grid: string): Scene {
  const own = grid.trim().toUpperCase();
  const me = pos(own);
  return { me, points: me ? [{ ...me, col: ME_COLOUR, r: 7, kind: "me", tip: `You · ${own}` }] : [], lines: [] };
}

export interface HeardOptions {
  ownGrid: string;
  selected: string | null;
  paths: boolean;
}

/** The heard list, in its order: a colour per need, lines to the selected station and to new
 *  stations calling CQ (60 at most). */
export function heardScene(rows: readonly RosterEntry[], o: HeardOptions): Scene {
  const scene = withMe(o.ownGrid);
  let lines = 0;
  for (const row of rows) {
    const at = pos(row.grid);
    if (!at) continue;
    const sel = row.call === o.selected;
    const col = NEED_COLOUR[row.need ?? "none"];
    const wanted = row.cq && row.need !== null && NEED_RANK[row.need] <= 3;
    if (scene.me && o.paths && lines < HEARD_LINES && (sel || wanted)) {
      lines++;
      scene.lines.push({ a: scene.me, b: at, col, w: sel ? 2.4 : 1.1, op: sel ? 0.95 : 0.5, dash: !sel });
    }
    let tip = row.call;
    if (row.country) tip += ` · ${row.country}`;
    tip += ` · ${row.snr} dB`;
    if (row.need) tip += ` · ${NEED_LABEL[row.need]}`;
    scene.points.push({
      ...at,
      col,
      r: sel ? 9 : row.cq ? 6 : 4.5,
      kind: "station",
      sel,
      faint: row.need === "wkd",
      tip,
      call: row.call,
      freq: row.freq,
      grid: row.grid ?? undefined,
      slotMs: row.slot_ms,
    });
  }
  return scene;
}

const snrColour = (snr: number | null) => (snr === null ? "#7a8aa8" : snr >= -10 ? "#3ddc84" : snr >= -18 ? "#2dd4bf" : "#f5c542");

export interface ReportsOptions {
  ownGrid: string;
  windowMin: number;
  paths: boolean;
  now: number;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** Receivers of the reports in the window, one per receiver and band, the first of each. */
export function reportsScene(reports: readonly JsonObject[], o: ReportsOptions): { scene: Scene; receivers: number } {
  const scene = withMe(o.ownGrid);
  const since = o.now / 1000 - o.windowMin * 60;
  const seen = new Set<string>();
  const receivers = new Set<string>();
  for (const r of reports) {
    const t = num(r.time_s) ?? 0;
    if (t < since) continue;
    const receiver = str(r.receiver);
    receivers.add(receiver);
    const band = adifBandOfMhz((num(r.freq_hz) ?? 0) / 1e6);
    const key = `${receiver}|${band}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const at = pos(str(r.locator));
    if (!at) continue;
    const snr = num(r.snr);
    const col = snrColour(snr);
    if (scene.me && o.paths) scene.lines.push({ a: scene.me, b: at, col, w: 1, op: 0.4, dash: true });
    let tip = `${receiver} heard you · ${band} ${str(r.mode)}`;
    if (snr !== null) tip += ` · ${snr} dB`;
    tip += ` · ${Math.max(0, Math.round((o.now / 1000 - t) / 60))} min ago`;
    scene.points.push({ ...at, col, r: 5, kind: "contact", tip });
  }
  return { scene, receivers: receivers.size };
}

export interface SpotsOptions {
  ownGrid: string;
  windowMin: number;
  /** Only spots on this band, when given. */
  band: string | null;
  paths: boolean;
  now: number;
}

const spotColour = (ageMs: number) => (ageMs < 300_000 ? "#f5c542" : ageMs < 900_000 ? "#2dd4bf" : "#7a8aa8");

/** Spots that arrived in the window, newest first, one per DX call and band, at the middle of the
 *  DX call's country; spots without a known country are left out and not counted. */
export function spotsScene(spots: readonly ClusterSpot[], o: SpotsOptions): { scene: Scene; placed: number } {
  const scene = withMe(o.ownGrid);
  const since = o.now - o.windowMin * 60_000;
  const seen = new Set<string>();
  for (const spot of [...spots].sort((a, b) => b.got_ms - a.got_ms)) {
    if (spot.got_ms < since) continue;
    const band = adifBandOfMhz(spot.freq_khz / 1000);
    if (o.band !== null && band !== o.band) continue;
    const key = `${spot.dx_call}|${band}`;
    if (seen.has(key)) continue;
    const at = countryCentre(spot.dx_call);
    if (!at) continue;
    seen.add(key);
    const age = Math.max(0, o.now - spot.got_ms);
    const col = spotColour(age);
    if (scene.me && o.paths && age < 600_000) scene.lines.push({ a: scene.me, b: at, col, w: 1, op: 0.35, dash: true });
    let tip = `${spot.dx_call} · ${spot.freq_khz.toFixed(1)} kHz ${band} · spotted by ${spot.spotter}`;
    if (spot.comment.trim()) tip += ` · ${spot.comment.trim()}`;
    tip += ` · ${Math.round(age / 60_000)} min ago (position is the middle of the country)`;
    scene.points.push({ ...at, col, r: age < 300_000 ? 6 : 4.5, kind: "contact", tip });
  }
  return { scene, placed: seen.size };
}

export type Period = "session" | "today" | "all";

export interface WorkedOptions {
  ownGrid: string;
  period: Period;
  sessionStartMs: number;
  now: number;
  paths: boolean;
  /** The station being worked, with its grid. */
  current: { call: string; grid: string | null } | null;
}

const workedColour = (ageMs: number) => (ageMs < 3_600_000 ? "#2dd4bf" : ageMs < 86_400_000 ? "#3ddc84" : "#a78bfa");

/** The contacts of the period with a grid, the last 600, and the station being worked. */
export function workedScene(log: readonly LocalQso[], o: WorkedOptions): Scene {
  const scene = withMe(o.ownGrid);
  const today = Math.floor(o.now / 86_400_000) * 86_400_000;
  const from = o.period === "session" ? o.sessionStartMs : o.period === "today" ? today : -Infinity;
  const rows = log.filter((q) => !q.simulated && q.grid && q.timeMs >= from).slice(-600);
  for (const q of rows) {
    const at = pos(q.grid);
    if (!at) continue;
    const age = o.now - q.timeMs;
    const col = workedColour(age);
    if (scene.me && o.paths) scene.lines.push({ a: scene.me, b: at, col, w: 1, op: 0.45, dash: true });
    const when = new Date(q.timeMs).toISOString().slice(0, 16).replace("T", " ");
    scene.points.push({ ...at, col, r: age < 3_600_000 ? 6 : 4, kind: "contact", tip: `${q.call} · ${q.band} ${q.mode ?? "FT8"} · ${when}Z`, call: q.call, grid: q.grid });
  }
  const cur = o.current && pos(o.current.grid);
  if (o.current && cur) {
    if (scene.me) scene.lines.push({ a: scene.me, b: cur, col: "#ffffff", w: 2.2, op: 0.9, dash: false });
    scene.points.push({ ...cur, col: "#f5c542", r: 9, kind: "cur", tip: `Working ${o.current.call}` });
  }
  return scene;
}
