// The call search's reasoning: what to search for, what the log and the lookups say about the
// station, and whether it is worth working now. Pure functions of the search result and the
// store's picture, so the view only lays them out.

import type { ClusterSpot } from "../cluster/spots";
import type { QsoDto } from "../log/commands";
import { baseCall, dxccOf } from "../log/dxcc/dxcc";
import { gridBearing, gridDistanceKm, gridToLatLon } from "../log/locator";
import type { HeardStation } from "../operate/decodeList";
import { matchWanted } from "../alerts/alertChoice";
import { dayPhase, sunElevation, type LatLon } from "../map/geo";
import type { LookupCallsign, LookupInfo } from "./lookup";

export const SEARCH_BANDS = ["160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m"] as const;
export const RECENT_MAX = 12;

/** The text as a call: no white space, upper case. */
export const searchCall = (text: string) => text.replace(/\s+/g, "").toUpperCase();

export function withRecent(recent: readonly string[], call: string): string[] {
  return [call, ...recent.filter((c) => c !== call)].slice(0, RECENT_MAX);
}

export const SWITCHED_OFF_NOTE =
  "Switch on a lookup in Settings, Online services (WYRlog, or add your QRZ details) to see the name, address and photo.";
export const NOT_FOUND_NOTE = "Not found on the lookup services that are switched on.";

export interface SearchResult {
  call: string;
  base: string;
  entity: string | null;
  info: LookupInfo | null;
  note: string | null;
  /** Newest first. */
  contacts: QsoDto[];
}

export interface SearchDeps {
  lookupsOn: boolean;
  lookup: LookupCallsign;
  qsoList(search: string): Promise<QsoDto[]>;
}

async function lookUpWithBase(call: string, base: string, lookup: LookupCallsign): Promise<{ info: LookupInfo | null; note: string | null }> {
  try {
    const info = (await lookup(call)) ?? (base !== call ? await lookup(base) : null);
    return { info, note: info ? null : NOT_FOUND_NOTE };
  } catch (first) {
    if (base === call) return { info: null, note: (first as Error).message };
    try {
      const info = await lookup(base);
      return { info, note: info ? null : (first as Error).message };
    } catch {
      return { info: null, note: (first as Error).message };
    }
  }
}

export async function runSearch(call: string, deps: SearchDeps): Promise<SearchResult> {
  const base = baseCall(call);
  const rows = deps.qsoList(base).catch(() => [] as QsoDto[]);
  const looked = deps.lookupsOn ? lookUpWithBase(call, base, deps.lookup) : Promise.resolve({ info: null, note: SWITCHED_OFF_NOTE });
  const [found, { info, note }] = await Promise.all([rows, looked]);
  const contacts = found.filter((q) => q.call.toUpperCase() === call || baseCall(q.call) === base).sort((a, b) => b.time_ms - a.time_ms);
  return { call, base, entity: dxccOf(call), info, note, contacts };
}

/** What the store knows that the search result is read against. */
export interface Picture {
  ownGrid: string;
  band: string;
  units: string;
  worked: Readonly<Record<string, number>>;
  dxccBands: Readonly<Record<string, string[]>>;
  workedGrids: Readonly<Record<string, number>>;
  confirmed: Readonly<Record<string, string[]>>;
  heard: Readonly<Record<string, HeardStation>>;
  spots: readonly ClusterSpot[];
  wanted: readonly string[];
  now: number;
}

export type Tone = "good" | "warn" | "bad" | "neutral";

export interface Assessment {
  country: string | null;
  grid: string | null;
  distanceKm: number | null;
  bearing: number | null;
  position: LatLon | null;
  ownPosition: LatLon | null;
  heard: HeardStation | null;
  spots: ClusterSpot[];
  wantedMatch: string | null;
  onWantedList: boolean;
  confirmedBands: string[] | null;
  workedBefore: boolean;
  logEmpty: boolean;
  entityBands: string[];
  verdict: { tone: Tone; text: string };
  badges: string[];
}

const square = (grid: string | null) => {
  const s = (grid ?? "").slice(0, 4).toUpperCase();
  return /^[A-R]{2}[0-9]{2}$/.test(s) ? s : null;
};

const latLon = (grid: string): LatLon | null => {
  const p = gridToLatLon(grid);
  return p ? { lat: p[0], lon: p[1] } : null;
};

export function assess(r: SearchResult, p: Picture): Assessment {
  const info = r.info;
  const heard = p.heard[r.call] ?? p.heard[r.base] ?? null;
  const grid = info?.grid ?? r.contacts.find((q) => q.grid !== "")?.grid ?? heard?.grid ?? null;
  const country = info?.country ?? r.entity;
  const own = p.ownGrid.trim().toUpperCase();
  const distanceKm = grid && own ? gridDistanceKm(own, grid) : null;
  const bearing = grid && own ? gridBearing(own, grid) : null;
  const position = info && info.lat !== null && info.lon !== null ? { lat: info.lat, lon: info.lon } : grid ? latLon(grid) : null;
  const logEmpty = Object.keys(p.worked).length === 0 && r.contacts.length === 0;
  const entityBands = r.entity ? (p.dxccBands[r.entity] ?? []) : [];
  const sq = square(grid);
  const newDxcc = r.entity !== null && !logEmpty && entityBands.length === 0;
  const newBand = entityBands.length > 0 && !entityBands.includes(p.band);
  const newGrid = sq !== null && Object.keys(p.workedGrids).length > 0 && !(sq in p.workedGrids);
  const workedBefore = r.contacts.length > 0 || r.call in p.worked || r.base in p.worked;
  const onBand = r.contacts.some((q) => q.band === p.band);
  const confirmedBands = p.confirmed[r.call] ?? p.confirmed[r.base] ?? null;
  const wantedMatch = matchWanted(p.wanted, [r.call, r.base]);
  const onWantedList = p.wanted.some((w) => w.trim().toUpperCase() === r.call);
  const spots = p.spots.filter((s) => s.dx_call.toUpperCase() === r.call || baseCall(s.dx_call) === r.base).slice(0, 5);
  const n = r.contacts.length;

  let verdict: Assessment["verdict"];
  if (!logEmpty && newDxcc) verdict = { tone: "good", text: `Yes, work them: ${country} would be a NEW DXCC country for you.` };
  else if (!logEmpty && newBand)
    verdict = { tone: "good", text: `Worth working: you have ${country} on ${entityBands.join(", ")} but not on ${p.band}, which is the band you are on.` };
  else if (!logEmpty && newGrid) verdict = { tone: "good", text: `Worth working: grid ${sq} would be a new grid.` };
  else if (workedBefore && !onBand) verdict = { tone: "warn", text: `Worked before, but not yet on ${p.band}: a new band for this station.` };
  else if (workedBefore) {
    const times = n > 0 ? ` ${n} ${n === 1 ? "time" : "times"}` : "";
    verdict = { tone: "bad", text: `Already worked${times}${onBand ? ` including on ${p.band}` : ""}: nothing new from another contact.` };
  } else if (!logEmpty)
    verdict = { tone: "warn", text: `Not worked before, but ${country ?? "their country"} and the grid are not new: a new station for the log.` };
  else verdict = { tone: "neutral", text: "Your log is empty, so there is nothing to compare this station with." };

  const badges: string[] = [];
  if (onWantedList) badges.push("ON YOUR WANTED LIST");
  if (newDxcc) badges.push("NEW DXCC");
  if (newBand) badges.push("NEW BAND FOR COUNTRY");
  if (newGrid) badges.push(`NEW GRID ${sq}`);
  if (workedBefore) badges.push("WORKED BEFORE");
  else if (!logEmpty) badges.push("NEVER WORKED");
  if (confirmedBands) badges.push("CONFIRMED");
  if (heard) badges.push("HEARD NOW");
  if (heard?.cq) badges.push("CALLING CQ");

  return {
    country,
    grid,
    distanceKm,
    bearing,
    position,
    ownPosition: own ? latLon(own) : null,
    heard,
    spots,
    wantedMatch,
    onWantedList,
    confirmedBands,
    workedBefore,
    logEmpty,
    entityBands,
    verdict: { tone: verdict.tone, text: `Would I want to work them? ${verdict.text}` },
    badges,
  };
}

/** "just now", minutes, hours, then days. */
export function ageOf(ms: number): string {
  const m = Math.round(ms / 60_000);
  if (m < 1) return "just now";
  if (m < 90) return `${m} min ago`;
  if (m < 2880) return `${Math.round(m / 60)} h ago`;
  return `${Math.round(m / 1440)} days ago`;
}

/** YYYY-MM-DD HH:MM in UTC. */
export const utcText = (ms: number) => new Date(ms).toISOString().slice(0, 16).replace("T", " ");

/** The phase of the day at a place now. */
export const phaseAt = (place: LatLon, now: number) => dayPhase(sunElevation(place, now));

/** Their clock: now plus their longitude's hours, as HH:MM. */
export const theirTime = (lon: number, now: number) => new Date(now + (lon / 15) * 3_600_000).toISOString().slice(11, 16);

export function distanceText(km: number, units: string): string {
  const value = units === "mi" ? km * 0.621371 : km;
  return `${Math.round(value).toLocaleString("en-US")} ${units === "mi" ? "mi" : "km"}`;
}
