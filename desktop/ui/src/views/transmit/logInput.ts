// A contact to be logged, as the sequencer, the Log button and other programs hand it over.

import type { JsonObject } from "../../app/call";
import { isCallsign } from "../operate/parseMessage";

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

// Contact times before this, or more than a day ahead of the clock, are a peer's fault, not a contact.
const EARLIEST_CONTACT_MS = Date.UTC(2000, 0, 1);
const DAY_MS = 86_400_000;

export type PeerContact = { contact: [LogInput, LogOptions] } | { refused: string };

/** A contact another program reports as logged, at its start time (the end's when it has none),
 *  or why it is not logged: a call that is no callsign, or a time that cannot be right. */
export function peerContact(q: JsonObject, nowMs: number): PeerContact {
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v !== 0 ? v : undefined);
  const client = text(q.client) || "the other program";
  const call = text(q.call).trim().toUpperCase();
  if (!isCallsign(call)) return { refused: `Not logged from ${client}: "${call}" does not look like a callsign.` };
  const timeMs = num(q.time_on_ms) ?? num(q.time_off_ms) ?? nowMs;
  if (timeMs < EARLIEST_CONTACT_MS || timeMs > nowMs + DAY_MS)
    return { refused: `Not logged from ${client}: ${call} has the time ${new Date(timeMs).toISOString()}, which cannot be right.` };
  const input: LogInput = {
    call,
    grid: text(q.grid).toUpperCase(),
    rstSent: text(q.rst_sent),
    rstRcvd: text(q.rst_rcvd),
    timeMs,
    comment: text(q.comments),
  };
  const end = num(q.time_off_ms);
  if (end !== undefined) input.endMs = end;
  const opts: LogOptions = { fromUdp: true };
  const dial = num(q.dial_hz);
  if (dial !== undefined) opts.dialHz = dial;
  if (text(q.mode) !== "") opts.mode = text(q.mode);
  return { contact: [input, opts] };
}
