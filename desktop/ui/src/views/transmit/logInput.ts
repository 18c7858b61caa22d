// A contact to be logged, as the sequencer, the Log button and other programs hand it over.

import type { JsonObject } from "../../app/call";

export interface LogInput {
  call: string;
  grid: string;
  rstSent: string;
  rstRcvd: string;
  /** The start of the contact: its first message exchanged (ADIF's TIME_ON). */
  timeMs: number;
  /** Its end (ADIF's TIME_OFF), when known. */
  endMs?: number;
  comment?: string;
}

export interface LogOptions {
  /** The contact's dial in Hz when it is not the current one (a contact another program logged). */
  dialHz?: number;
  mode?: string;
  fromUdp?: boolean;
}

/** A contact in a contest log. */
export interface ContestLogEntry {
  timeMs: number;
  call: string;
  rcvdExch: string;
  sentExch?: string;
  grid?: string;
}

/** A contact another program reports as logged. */
export function peerContact(q: JsonObject): [LogInput, LogOptions] {
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
  const input: LogInput = {
    call: text(q.call).toUpperCase(),
    grid: text(q.grid),
    rstSent: text(q.rst_sent),
    rstRcvd: text(q.rst_rcvd),
    timeMs: num(q.time_on_ms) ?? num(q.time_off_ms) ?? Date.now(),
    comment: text(q.comments),
  };
  const end = num(q.time_off_ms);
  if (end !== undefined) input.endMs = end;
  const opts: LogOptions = { fromUdp: true };
  const dial = num(q.dial_hz);
  if (dial !== undefined) opts.dialHz = dial;
  if (text(q.mode) !== "") opts.mode = text(q.mode);
  return [input, opts];
}
