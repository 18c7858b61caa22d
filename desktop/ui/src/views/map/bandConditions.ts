// The live map's band conditions: a bar per band from the solar feed's day or night forecast, and
// on the band in use the number of stations heard in the last slot.

import type { SolarData } from "../lookup/commands";
import { BAND_NAMES } from "../transmit/bandPlan";
import type { LatLon } from "./geo";

const DAY_MS = 86_400_000;
const RAD = Math.PI / 180;

// The solar feed forecasts band pairs; the bands outside them get no forecast.
const GROUP_OF: Readonly<Record<string, string>> = {
  "80m": "80m-40m",
  "40m": "80m-40m",
  "30m": "30m-20m",
  "20m": "30m-20m",
  "17m": "17m-15m",
  "15m": "17m-15m",
  "12m": "12m-10m",
  "10m": "12m-10m",
};
const FORECAST_VALUE: Readonly<Record<string, number>> = { Good: 0.85, Fair: 0.55, Poor: 0.2 };

/** Whether the sun is above the horizon at the place; a rough solar position is enough here. */
export function isDaytime(at: LatLon, t: number): boolean {
  const d = (t / DAY_MS) % 365.25;
  const decl = -23.44 * RAD * Math.cos((2 * Math.PI * (d + 10)) / 365.25);
  const hour = (((t % DAY_MS) / 3_600_000 - 12) * 15 + at.lon) * RAD;
  const lat = at.lat * RAD;
  return Math.asin(Math.sin(lat) * Math.sin(decl) + Math.cos(lat) * Math.cos(decl) * Math.cos(hour)) > 0;
}

export type BarTone = "bad" | "warn" | "ok" | null;

export interface BandBar {
  band: string;
  current: boolean;
  /** 0..1 of the bar's width. */
  fill: number;
  tone: BarTone;
  label: string;
}

export interface BandInputs {
  solar: SolarData | null;
  /** Day at the own grid; the day words are used when it is unknown. */
  night: boolean;
  currentBand: string;
  /** Decodes of the last slot, on the current band. */
  heard: number;
}

export function bandBars({ solar, night, currentBand, heard }: BandInputs): BandBar[] {
  return BAND_NAMES.map((band) => {
    const group = solar?.bands.find((b) => b.name === GROUP_OF[band]);
    const word = (night ? group?.night : group?.day) ?? null;
    const forecast = word !== null && word in FORECAST_VALUE ? word : null;
    const n = band === currentBand ? heard : 0;
    const value = n > 0 ? Math.min(1, n / 12) : forecast !== null ? FORECAST_VALUE[forecast] : 0;
    const tone: BarTone = n > 0 || forecast !== null ? (value < 0.34 ? "bad" : value < 0.67 ? "warn" : "ok") : null;
    return { band, current: band === currentBand, fill: Math.max(0.04, value), tone, label: n > 0 ? `${n} heard` : (forecast ?? "no forecast") };
  });
}

/** "SFI 150 · K 2 · A 8 · SSN 120 · Day here", each figure only when the feed has it. */
export function solarLine(solar: SolarData, dayHere: boolean | null): string {
  const parts: string[] = [];
  if (solar.flux !== null) parts.push(`SFI ${solar.flux}`);
  if (solar.k_index !== null) parts.push(`K ${solar.k_index}`);
  if (solar.a_index !== null) parts.push(`A ${solar.a_index}`);
  if (solar.sunspots !== null) parts.push(`SSN ${solar.sunspots}`);
  if (dayHere !== null) parts.push(dayHere ? "Day here" : "Night here");
  return parts.join(" · ");
}
