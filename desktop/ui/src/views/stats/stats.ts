// Personal records from the log: counts, distances, favourites and rarities, the busiest day and
// the operating sessions. One pass over the contacts, plus one sort of their times.

import { dxccOf } from "../log/dxcc/dxcc";
import { gridDistanceKm } from "../log/locator";

export interface StatsContact {
  call: string;
  grid: string;
  band: string;
  mode?: string;
  timeMs: number;
  simulated?: boolean;
}

export interface Favourite {
  value: string;
  count: number;
}

export interface Figures {
  count: number;
  furthest: { call: string; km: number } | null;
  shortest: { call: string; km: number } | null;
  totalKm: number;
  band: Favourite | null;
  mode: Favourite | null;
  country: Favourite | null;
  rarestCountry: Favourite | null;
  call: Favourite | null;
  grid: Favourite | null;
  busiestDay: Favourite | null;
  daysOnAir: number;
}

/** Counts per value, in the order the values are first met; empty values do not count. */
class Tally {
  private counts = new Map<string, number>();
  add(value: string | null | undefined) {
    const v = (value ?? "").trim();
    if (v) this.counts.set(v, (this.counts.get(v) ?? 0) + 1);
  }
  get size() {
    return this.counts.size;
  }
  /** The highest count (or the lowest); ties go to the value met first. */
  pick(most: boolean): Favourite | null {
    let best: Favourite | null = null;
    for (const [value, count] of this.counts) {
      if (best === null || (most ? count > best.count : count < best.count)) best = { value, count };
    }
    return best;
  }
}

const two = (n: number) => String(n).padStart(2, "0");

function utcDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
}

export function figuresOf(contacts: readonly StatsContact[], stationGrid: string): Figures {
  const tallies = { band: new Tally(), mode: new Tally(), country: new Tally(), call: new Tally(), grid: new Tally(), day: new Tally() };
  const f: Figures = {
    count: 0, furthest: null, shortest: null, totalKm: 0, band: null, mode: null, country: null, rarestCountry: null, call: null, grid: null,
    busiestDay: null, daysOnAir: 0,
  };
  for (const c of contacts) {
    if (c.simulated) continue;
    f.count++;
    tallies.band.add(c.band);
    tallies.mode.add(c.mode || "FT8");
    tallies.country.add(dxccOf(c.call));
    tallies.call.add(c.call);
    tallies.grid.add(c.grid.toUpperCase().slice(0, 4));
    tallies.day.add(utcDay(c.timeMs));
    const km = stationGrid && c.grid ? gridDistanceKm(stationGrid, c.grid) : null;
    if (km === null) continue;
    f.totalKm += km;
    if (f.furthest === null || km > f.furthest.km) f.furthest = { call: c.call, km };
    if (f.shortest === null || km < f.shortest.km) f.shortest = { call: c.call, km };
  }
  f.band = tallies.band.pick(true);
  f.mode = tallies.mode.pick(true);
  f.country = tallies.country.pick(true);
  f.rarestCountry = tallies.country.pick(false);
  f.call = tallies.call.pick(true);
  f.grid = tallies.grid.pick(true);
  f.busiestDay = tallies.day.pick(true);
  f.daysOnAir = tallies.day.size;
  return f;
}

export const SESSION_GAP_MS = 90 * 60_000;

export interface Sessions {
  mostContacts: number;
  longestMs: number;
}

/** Runs of contacts cut wherever the gap to the next is 90 minutes or more. */
export function sessionsOf(contacts: readonly StatsContact[]): Sessions {
  const times = contacts.filter((c) => !c.simulated).map((c) => c.timeMs).sort((a, b) => a - b);
  const out: Sessions = { mostContacts: 0, longestMs: 0 };
  let start = 0;
  for (let i = 0; i < times.length; i++) {
    const endsRun = i === times.length - 1 || times[i + 1] - times[i] >= SESSION_GAP_MS;
    if (!endsRun) continue;
    out.mostContacts = Math.max(out.mostContacts, i - start + 1);
    out.longestMs = Math.max(out.longestMs, times[i] - times[start]);
    start = i + 1;
  }
  return out;
}

/** "—" for none, "{m} min" below an hour, else "{h} h {m} min". */
export function durationText(ms: number): string {
  const m = Math.round(ms / 60_000);
  if (m === 0) return "—";
  return m < 60 ? `${m} min` : `${Math.floor(m / 60)} h ${m % 60} min`;
}
