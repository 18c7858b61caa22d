// The decode list and the stations heard: bounded so a busy band cannot grow the page without
// end, and cut in one step so the list is not trimmed at every decode.

import type { DecodeRecord } from "./receiveCommands";
import type { ParsedMessage } from "./parseMessage";

export interface TaggedDecode extends DecodeRecord {
  /** The mode and band selected when the decode arrived. */
  tag_mode: string;
  tag_band: string;
}

export interface HeardStation {
  call: string;
  grid: string | null;
  snr: number;
  freq: number;
  slot_ms: number;
  count: number;
  /** Heard calling CQ at least once. */
  cq: boolean;
}

const LOW_POWER_ROWS = 300;
const DEFAULT_KEEP = 500;

/** S, the size at which the list is cut, and K, how many it keeps then. */
export function listBounds(display: { table_rows: number; table_keep?: number; low_power: boolean }): { size: number; keep: number } {
  const size = display.low_power ? Math.min(display.table_rows, LOW_POWER_ROWS) : display.table_rows;
  const keep = Math.max(1, Math.min(display.table_keep ?? DEFAULT_KEEP, Math.floor(size / 2)));
  return { size, keep };
}

/** The list with the decode appended, oldest first. */
export function appendDecode<T>(list: readonly T[], decode: T, bounds: { size: number; keep: number }): T[] {
  const kept = list.length >= bounds.size ? list.slice(list.length - bounds.keep) : list;
  return [...kept, decode];
}

/** The longer grid when both name the same square (in any case), else the new one if any. */
export function mergeGrid(stored: string | null, fresh: string | null): string | null {
  if (stored && fresh && stored.slice(0, 4).toUpperCase() === fresh.slice(0, 4).toUpperCase()) return fresh.length >= stored.length ? fresh : stored;
  return fresh ?? stored;
}

export function updateHeard(
  heard: Record<string, HeardStation>,
  d: DecodeRecord,
  parsed: ParsedMessage,
): Record<string, HeardStation> {
  const call = parsed.from;
  if (!call) return heard;
  const old = heard[call];
  const station: HeardStation = {
    call,
    grid: mergeGrid(old?.grid ?? null, parsed.grid),
    snr: d.snr,
    freq: d.freq,
    slot_ms: d.slot_ms,
    count: (old?.count ?? 0) + 1,
    cq: (old?.cq ?? false) || parsed.kind === "cq",
  };
  return { ...heard, [call]: station };
}
