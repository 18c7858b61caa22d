// The running figures of a contest log at a moment: rate, bins of the last 90 minutes, the
// clock tiles, and where the stations are.

import { gridDistanceKm } from "../log/locator";
import type { ContestLog } from "./rules";

const TEN_MIN = 600_000;

export interface LiveStats {
  rate10: number;
  lastHour: number;
  lastQsoMs: number | null;
  /** Nine bins of 10 minutes, oldest first. */
  bins: number[];
  farthest: { call: string; km: number } | null;
  averageKm: number | null;
}

export function liveStats(log: ContestLog, nowMs: number): LiveStats {
  const bins = new Array<number>(9).fill(0);
  let rate = 0;
  let hour = 0;
  let farthest: LiveStats["farthest"] = null;
  let sum = 0;
  let counted = 0;
  for (const e of log.entries) {
    const d = nowMs - e.timeMs;
    if (d >= 0 && d < TEN_MIN) rate += 1;
    if (d >= 0 && d < 6 * TEN_MIN) hour += 1;
    if (d >= 0 && d < 9 * TEN_MIN) bins[8 - Math.floor(d / TEN_MIN)] += 1;
    const km = e.grid ? gridDistanceKm(log.myGrid, e.grid) : null;
    if (km !== null) {
      sum += km;
      counted += 1;
      if (!farthest || km > farthest.km) farthest = { call: e.call, km };
    }
  }
  const last = log.entries.at(-1);
  return {
    rate10: rate * 6,
    lastHour: hour,
    lastQsoMs: last ? last.timeMs : null,
    bins,
    farthest,
    averageKm: counted > 0 ? Math.round(sum / counted) : null,
  };
}

/** 1:02:05 or 02:05. */
export function durationClock(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = String(Math.floor((total % 3600) / 60)).padStart(2, "0");
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${m}:${s}` : `${m}:${s}`;
}

/** "2026-11-10 19:00" or with a T, in UTC; null when it does not read. */
export function readUtcMinute(text: string): number | null {
  const m = /^\s*(\d{4})-(\d{2})-(\d{2})[ T](\d{1,2}):(\d{2})\s*$/.exec(text);
  if (!m) return null;
  const [y, mo, d, h, mi] = m.slice(1).map(Number);
  const ms = Date.UTC(y, mo - 1, d, h, mi);
  const back = new Date(ms);
  return back.getUTCMonth() === mo - 1 && back.getUTCDate() === d && h < 24 && mi < 60 ? ms : null;
}

export interface BandAdvice {
  best: { band: string; qsos: number; newMults: number } | null;
  quiet: { band: string; minutes: number }[];
}

/** The band worth being on now, and the bands gone quiet while others are worked. */
export function bandAdvice(log: ContestLog, nowMs: number): BandAdvice {
  const bands = new Map<string, { qsos: number; newMults: number; lastMs: number }>();
  for (const e of log.entries) {
    const b = bands.get(e.band) ?? { qsos: 0, newMults: 0, lastMs: e.timeMs };
    bands.set(e.band, b);
    b.lastMs = e.timeMs;
    if (nowMs - e.timeMs <= 1_800_000) {
      b.qsos += 1;
      if (e.newMult) b.newMults += 1;
    }
  }
  let best: BandAdvice["best"] = null;
  for (const [band, b] of bands)
    if (b.qsos > 0 && (best === null || 3 * b.newMults + b.qsos > 3 * best.newMults + best.qsos)) best = { band, qsos: b.qsos, newMults: b.newMults };
  const quiet =
    bands.size > 1
      ? [...bands].filter(([, b]) => nowMs - b.lastMs > 1_200_000).map(([band, b]) => ({ band, minutes: Math.round((nowMs - b.lastMs) / 60_000) }))
      : [];
  return { best, quiet };
}

/** DARC counts German stations apart: D with A-R, or Y with 2-9. */
export const isDlCall = (call: string) => /^(D[A-R]|Y[2-9])/.test(call.toUpperCase());

/** The earlier log of the same contest against which this one is measured: its QSOs by the same elapsed time. */
export function lastTime(log: ContestLog, all: readonly ContestLog[], nowMs: number): { name: string; then: number; now: number } | null {
  const earlier = all.filter((c) => c.id !== log.id && c.contest === log.contest && c.entries.length > 0).sort((a, b) => b.startedMs - a.startedMs)[0];
  if (!earlier) return null;
  const elapsed = nowMs - log.startedMs;
  return { name: earlier.name, then: earlier.entries.filter((e) => e.timeMs - earlier.startedMs <= elapsed).length, now: log.entries.length };
}
