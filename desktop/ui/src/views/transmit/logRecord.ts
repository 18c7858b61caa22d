// What a logged contact becomes: its band, dial and mode, the front end's own record and the
// records the QSO log and other programs take.

import type { QsoDto } from "../log/commands";
import type { LoggedQso } from "../operate/receiveCommands";
import { adifBandOfMhz, bandOfDialKhz } from "./bandPlan";
import type { LogInput, LogOptions } from "./logInput";

/** A contact of the front end's own list ("qv.qsolog"), as earlier versions stored it too. */
export interface LocalQso extends LogInput {
  /** The station settings at logging time, as typed. */
  myCall: string;
  myGrid: string;
  band: string;
  freqKhz: number;
  /** FT8, FT4 or another mode in upper case; an entry without one counts as FT8. */
  mode?: string;
  /** Entries of earlier versions' simulations: kept, never counted. */
  simulated?: boolean;
}

const DUPLICATE_MS = 600_000;

export function contactMode(option: string | undefined, current: string): string {
  if (option === undefined) return current === "FT4" ? "FT4" : "FT8";
  return option.toUpperCase();
}

export const qsoMode = (q: Pick<LocalQso, "mode">): string => q.mode || "FT8";

/** A contact with its own dial keeps it: its band is the band plan's window of that dial, else
 *  the ADIF band, else none (a contact another program reports on an unusual band). */
export function contactBand(opts: LogOptions, current: { name: string; dial_khz: number }): { band: string; freqKhz: number } {
  if (opts.dialHz !== undefined && opts.dialHz > 0) {
    const khz = opts.dialHz / 1000;
    return { band: bandOfDialKhz(khz) ?? adifBandOfMhz(khz / 1000), freqKhz: khz };
  }
  return { band: current.name, freqKhz: current.dial_khz };
}

export function localQso(
  input: LogInput,
  opts: LogOptions,
  s: { station: { call: string; grid: string }; band: { name: string; dial_khz: number }; mode: string },
): LocalQso {
  return {
    ...input,
    myCall: s.station.call,
    myGrid: s.station.grid,
    ...contactBand(opts, s.band),
    mode: contactMode(opts.mode, s.mode),
  };
}

/** The same call on the same band and mode within 10 minutes. */
export function isDuplicate(log: readonly LocalQso[], q: LocalQso): boolean {
  const mode = qsoMode(q);
  return log.some(
    (r) => !r.simulated && r.call === q.call && r.band === q.band && qsoMode(r) === mode && Math.abs(r.timeMs - q.timeMs) < DUPLICATE_MS,
  );
}

export function qsoDto(q: LocalQso): QsoDto {
  return {
    id: 0,
    call: q.call,
    grid: q.grid,
    band: q.band,
    mode: qsoMode(q),
    freq_hz: Math.round(q.freqKhz * 1000),
    time_ms: q.timeMs,
    rst_sent: q.rstSent,
    rst_rcvd: q.rstRcvd,
    comment: q.comment ?? "",
    my_call: q.myCall,
    my_grid: q.myGrid,
    ...(q.endMs !== undefined ? { time_off_ms: q.endMs } : {}),
  };
}

export function loggedQso(q: LocalQso, adif: string): LoggedQso {
  return {
    call: q.call,
    grid: q.grid,
    dial_hz: Math.round(q.freqKhz * 1000),
    mode: qsoMode(q),
    rst_sent: q.rstSent,
    rst_rcvd: q.rstRcvd,
    my_call: q.myCall,
    my_grid: q.myGrid,
    comments: q.comment ?? "",
    time_on_ms: q.timeMs,
    time_off_ms: q.endMs ?? q.timeMs,
    adif,
  };
}
