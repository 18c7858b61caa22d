// The band plan: the bands with their FT8 and FT4 dials, the band of a dial, the ADIF bands, and
// which dial a band button tunes to (the operator's tables first, then the built-in ones).

export interface BandRow {
  band: string;
  ft8: number;
  ft4: number;
}

/** Dials in kHz. */
export const BAND_TABLE: readonly BandRow[] = [
  { band: "160m", ft8: 1840, ft4: 1840 },
  { band: "80m", ft8: 3573, ft4: 3575 },
  { band: "60m", ft8: 5357, ft4: 5357 },
  { band: "40m", ft8: 7074, ft4: 7047.5 },
  { band: "30m", ft8: 10136, ft4: 10140 },
  { band: "20m", ft8: 14074, ft4: 14080 },
  { band: "17m", ft8: 18100, ft4: 18104 },
  { band: "15m", ft8: 21074, ft4: 21140 },
  { band: "12m", ft8: 24915, ft4: 24919 },
  { band: "10m", ft8: 28074, ft4: 28180 },
  { band: "6m", ft8: 50313, ft4: 50318 },
];

export const BAND_NAMES: readonly string[] = BAND_TABLE.map((r) => r.band);

export function bandRow(band: string): BandRow | undefined {
  return BAND_TABLE.find((r) => r.band === band);
}

// Inclusive, in MHz, first match wins. The eleven bands of the table come first with their own
// ranges; the rest of the ADIF band list follows, so a contact another program reports on, say,
// 2 m still gets its band.
const ADIF_BANDS: readonly [number, number, string][] = [
  [1.8, 2, "160m"],
  [3.5, 4, "80m"],
  [5.25, 5.45, "60m"],
  [7, 7.3, "40m"],
  [10.1, 10.15, "30m"],
  [14, 14.35, "20m"],
  [18.068, 18.168, "17m"],
  [21, 21.45, "15m"],
  [24.89, 24.99, "12m"],
  [28, 29.7, "10m"],
  [50, 54, "6m"],
  [0.1357, 0.1378, "2190m"],
  [0.472, 0.479, "630m"],
  [0.501, 0.504, "560m"],
  [5.06, 5.45, "60m"],
  [40, 45, "8m"],
  [54.000001, 69.9, "5m"],
  [70, 71, "4m"],
  [144, 148, "2m"],
  [222, 225, "1.25m"],
  [420, 450, "70cm"],
  [902, 928, "33cm"],
  [1240, 1300, "23cm"],
  [2300, 2450, "13cm"],
  [3300, 3500, "9cm"],
  [5650, 5925, "6cm"],
  [10000, 10500, "3cm"],
  [24000, 24250, "1.25cm"],
  [47000, 47200, "6mm"],
  [75500, 81000, "4mm"],
  [119980, 123000, "2.5mm"],
  [134000, 149000, "2mm"],
  [241000, 250000, "1mm"],
  [300000, 7500000, "submm"],
];

/** The ADIF band of a frequency in MHz; "" for none. */
export function adifBandOfMhz(mhz: number): string {
  return ADIF_BANDS.find(([lo, hi]) => mhz >= lo && mhz <= hi)?.[2] ?? "";
}

/** The band whose window (FT8 dial -100 ... +1000 kHz) holds the dial, or null. */
export function bandOfDialKhz(khz: number): string | null {
  return BAND_TABLE.find((r) => khz >= r.ft8 - 100 && khz <= r.ft8 + 1000)?.band ?? null;
}

export type FreqTables = Record<string, Record<string, number>>;

export interface ContestBandPlan {
  label: string;
  blurb: string;
  freqNote?: string;
  bands?: readonly string[];
  modes?: readonly string[];
  freqs?: Readonly<Record<string, number>>;
  alts?: Readonly<Record<string, readonly number[]>>;
}

/** What the band plan reads of the settings. */
export interface BandPlanSettings {
  freqs: FreqTables;
  contest: { type: string };
}

export function dialKey(band: string, mode: string): string {
  return `${band}:${mode === "FT4" ? "ft4" : "ft8"}`;
}

export function validDial(v: unknown): v is number {
  return typeof v === "number" && v > 100 && v < 1_000_000;
}

/** The dial a band tunes to in kHz, or null for a band not in the table. */
export function bandDialKhz(
  s: BandPlanSettings,
  band: string,
  mode: string,
  useContest: boolean,
  contests: Readonly<Record<string, ContestBandPlan>>,
): number | null {
  const row = bandRow(band);
  if (!row) return null;
  const key = dialKey(band, mode);
  const type = s.contest.type;
  const tables: (Readonly<Record<string, number>> | undefined)[] = [];
  if (useContest && type !== "none" && type !== "") tables.push(s.freqs[type], contests[type]?.freqs);
  tables.push(s.freqs.std);
  for (const t of tables) if (validDial(t?.[key])) return t[key];
  return mode === "FT4" ? row.ft4 : row.ft8;
}

/** The band setting the rig's frequency moves the display to, or null when it stays. Outside the
 *  band table's windows the ADIF band holds (a rig on 2 m shows 2 m, not the last HF band, and
 *  contacts are logged there); a frequency on no band at all leaves the display as it is. */
export function followedBand(shown: { name: string; dial_khz: number }, hz: number): { name: string; dial_khz: number } | null {
  const khz = hz / 1000;
  const band = bandOfDialKhz(khz) ?? (adifBandOfMhz(khz / 1000) || null);
  if (band === null) return null;
  if (band === shown.name && Math.abs(shown.dial_khz - khz) < 0.005) return null;
  return { name: band, dial_khz: Math.round(khz * 1000) / 1000 };
}

/** A dial typed in the Frequencies view: a number in kHz (a comma for the point), "" for none,
 *  undefined when it is no dial. */
export function parseDialEntry(text: string): number | null | undefined {
  const t = text.trim().replace(",", ".");
  if (t === "") return null;
  const n = Number(t);
  if (!Number.isFinite(n) || !validDial(n)) return undefined;
  return Math.round(n * 1000) / 1000;
}

/** A stored dial far from the band's usual one. */
export function farFromUsual(band: string, mode: string, khz: number): boolean {
  const row = bandRow(band);
  return row !== undefined && Math.abs(khz - (mode === "FT4" ? row.ft4 : row.ft8)) > 400;
}
