// The link view's own options, kept in the page's browser storage, and the start options the
// back end gets from them and the settings.

import type { JsonObject } from "../../app/call";

export const LINK_OPTIONS_KEY = "wyr.link.v1";

export interface LinkOptions {
  beacon_hz: number;
  max_level: number;
  /** 0 lets the link choose its speed. */
  lock_level: number;
  accept_calls: boolean;
  id_minutes: number;
}

export const DEFAULT_LINK_OPTIONS: LinkOptions = { beacon_hz: 1200, max_level: 5, lock_level: 0, accept_calls: true, id_minutes: 10 };

export const BEACON_HZ_MIN = 500;
export const BEACON_HZ_MAX = 2500;
export const ID_MINUTES = [3, 5, 10] as const;
export const LEVELS = [1, 2, 3, 4, 5] as const;

export type OptionsStorage = Pick<Storage, "getItem" | "setItem">;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The stored text laid over the defaults key by key; an entry of the wrong kind keeps its default. */
export function readLinkOptions(text: string | null): LinkOptions {
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    return { ...DEFAULT_LINK_OPTIONS };
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_LINK_OPTIONS };
  const s = stored as Record<string, unknown>;
  const d = DEFAULT_LINK_OPTIONS;
  return {
    beacon_hz: finite(s.beacon_hz) ? s.beacon_hz : d.beacon_hz,
    max_level: finite(s.max_level) ? s.max_level : d.max_level,
    lock_level: finite(s.lock_level) ? s.lock_level : d.lock_level,
    accept_calls: typeof s.accept_calls === "boolean" ? s.accept_calls : d.accept_calls,
    id_minutes: finite(s.id_minutes) ? s.id_minutes : d.id_minutes,
  };
}

/** The options of the storage; a storage that cannot be read gives the defaults. */
export function loadLinkOptions(storage: OptionsStorage | null): LinkOptions {
  try {
    return readLinkOptions(storage?.getItem(LINK_OPTIONS_KEY) ?? null);
  } catch {
    return { ...DEFAULT_LINK_OPTIONS };
  }
}

/** Writes the whole object; a full or refused storage only loses the change for the next start. */
export function saveLinkOptions(storage: OptionsStorage | null, options: LinkOptions): void {
  try {
    storage?.setItem(LINK_OPTIONS_KEY, JSON.stringify(options));
  } catch {
    // Nothing to tell: the options in use stay as chosen.
  }
}

/** What the CQ tone box holds once typed: out of range is clamped, anything not a number is the default. */
export function beaconHzFromText(text: string): number {
  const v = text.trim() === "" ? NaN : Number(text);
  if (!Number.isFinite(v)) return DEFAULT_LINK_OPTIONS.beacon_hz;
  return Math.min(BEACON_HZ_MAX, Math.max(BEACON_HZ_MIN, v));
}

/** The fastest-speed choice as the page shows and sends it: L1 to L5. */
export function maxLevelOf(options: LinkOptions): number {
  return Math.min(5, Math.max(1, Math.round(options.max_level)));
}

/** The fixed speed, or null for automatic. */
export function lockLevelOf(options: LinkOptions): number | null {
  return options.lock_level <= 0 ? null : Math.min(5, Math.round(options.lock_level));
}

export interface StartSettings {
  station: { call: string; grid: string };
  audio: { input: string; channel: string; output: string };
  radio: { tx_level: number; ptt: string; tx_delay_ms: number };
}

const count = (v: number) => Math.max(0, Math.round(v));

/** The thirteen start options of `link_start`; the back end reads the counts only as whole numbers. */
export function buildStartOpts(settings: StartSettings, options: LinkOptions): JsonObject {
  const { station, audio, radio } = settings;
  return {
    call: station.call.trim().toUpperCase(),
    locator: station.grid.trim().toUpperCase(),
    input: audio.input === "" ? null : audio.input,
    channel: audio.channel,
    output: audio.output === "" ? null : audio.output,
    level: radio.tx_level,
    ptt: radio.ptt,
    ptt_delay_ms: count(radio.tx_delay_ms),
    beacon_hz: options.beacon_hz,
    max_level: maxLevelOf(options),
    lock_level: lockLevelOf(options),
    accept_calls: options.accept_calls,
    id_minutes: count(options.id_minutes),
  };
}

/** The start button needs a callsign of at least three characters. */
export function callsignReady(call: string): boolean {
  return call.trim().length >= 3;
}
