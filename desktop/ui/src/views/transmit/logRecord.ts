// What a logged contact becomes: its band, dial and mode, the front end's own record, the ADIF
// record text and the records the QSO log and other programs take.

import type { JsonObject } from "../../app/call";
import type { QsoDto } from "../log/commands";
import type { LoggedQso } from "../operate/receiveCommands";
import { adifBandOfMhz } from "./bandPlan";
import type { LogInput, LogOptions } from "./logInput";

export interface LocalQso extends LogInput {
  myCall: string;
  myGrid: string;
  band: string;
  freqKhz: number;
  mode: string;
}

const DUPLICATE_MS = 600_000;

export function contactMode(option: string | undefined, current: string): string {
  if (option === undefined) return current === "FT4" ? "FT4" : "FT8";
  return option.toUpperCase();
}

/** A contact another program reports keeps its own dial, and its band only when ADIF knows one. */
export function contactBand(opts: LogOptions, current: { name: string; dial_khz: number }): { band: string; freqKhz: number } {
  if (opts.dialHz !== undefined && opts.dialHz > 0) {
    const khz = opts.dialHz / 1000;
    return { band: adifBandOfMhz(khz / 1000), freqKhz: khz };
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
export function isDuplicate(log: readonly JsonObject[], q: LocalQso): boolean {
  return log.some(
    (r) => r.call === q.call && r.band === q.band && (typeof r.mode === "string" ? r.mode : "FT8") === q.mode && Math.abs(Number(r.timeMs) - q.timeMs) < DUPLICATE_MS,
  );
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

export function adifRecord(q: LocalQso): string {
  const t = new Date(q.timeMs);
  const fields: [string, string][] = [
    ["CALL", q.call],
    ["QSO_DATE", `${t.getUTCFullYear()}${pad(t.getUTCMonth() + 1)}${pad(t.getUTCDate())}`],
    ["TIME_ON", `${pad(t.getUTCHours())}${pad(t.getUTCMinutes())}${pad(t.getUTCSeconds())}`],
    ["BAND", q.band],
    ["FREQ", (q.freqKhz / 1000).toFixed(6)],
    ["MODE", q.mode],
    ["RST_SENT", q.rstSent],
    ["RST_RCVD", q.rstRcvd],
    ["GRIDSQUARE", q.grid],
    ["STATION_CALLSIGN", q.myCall],
    ["MY_GRIDSQUARE", q.myGrid],
    ["COMMENT", q.comment ?? ""],
  ];
  return fields.filter(([, v]) => v !== "").map(([k, v]) => `<${k}:${v.length}>${v} `).join("") + "<EOR>";
}

export function qsoDto(q: LocalQso): QsoDto {
  return {
    id: 0,
    call: q.call,
    grid: q.grid,
    band: q.band,
    mode: q.mode,
    freq_hz: Math.round(q.freqKhz * 1000),
    time_ms: q.timeMs,
    rst_sent: q.rstSent,
    rst_rcvd: q.rstRcvd,
    comment: q.comment ?? "",
    my_call: q.myCall,
    my_grid: q.myGrid,
  };
}

export function loggedQso(q: LocalQso, adif: string): LoggedQso {
  return {
    call: q.call,
    grid: q.grid,
    dial_hz: Math.round(q.freqKhz * 1000),
    mode: q.mode,
    rst_sent: q.rstSent,
    rst_rcvd: q.rstRcvd,
    my_call: q.myCall,
    my_grid: q.myGrid,
    comments: q.comment ?? "",
    time_on_ms: q.timeMs,
    time_off_ms: q.timeMs,
    adif,
  };
}

/** The four-character square of a locator, or null. */
export function gridSquare(grid: string): string | null {
  const sq = grid.trim().toUpperCase().slice(0, 4);
  return /^[A-R]{2}[0-9]{2}$/.test(sq) ? sq : null;
}
