// What a browser on the remote screen may ask the main window to do, and the check of each
// request's arguments before it runs: the other screen only looks and asks, and a request that
// does not look like one of ours is ignored.

import { bandRow } from "../transmit/bandPlan";

/** Looking, picking a station and halting: always allowed. */
export const LOOK_ACTIONS = ["selectCall", "haltTx", "clearDecodes", "setDxGrid"] as const;
/** Transmitting and moving the radio: only with the setting "allow_tx". */
export const TX_ACTIONS = ["callStation", "callCq", "clearAndCq", "setArmed", "setBand", "setMode"] as const;

export type RemoteActionName = (typeof LOOK_ACTIONS)[number] | (typeof TX_ACTIONS)[number];

export const REMOTE_ACTIONS: readonly RemoteActionName[] = [...LOOK_ACTIONS, ...TX_ACTIONS];

const CALL = /^[A-Z0-9/]{3,13}$/i;
const LOCATOR = /^[A-R]{2}[0-9]{2}([A-X]{2})?$/i;

/** A callsign of sane form: letters, digits and strokes, with at least one of each of the first two. */
export function saneCall(v: unknown): v is string {
  return typeof v === "string" && CALL.test(v) && /[0-9]/.test(v) && /[A-Z]/i.test(v);
}

export function saneLocator(v: unknown): v is string {
  return typeof v === "string" && LOCATOR.test(v);
}

const absent = (v: unknown) => v === undefined || v === null;
const number = (v: unknown, lo: number, hi: number) => typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi;

/** A dial that lies in the band, as the band plan reads a dial: from 100 kHz below its FT8 dial to 1000 above. */
function dialInBand(band: unknown, dial: unknown): boolean {
  const row = typeof band === "string" ? bandRow(band) : undefined;
  return row !== undefined && number(dial, row.ft8 - 100, row.ft8 + 1000);
}

const CHECKS: Record<RemoteActionName, (a: readonly unknown[]) => boolean> = {
  selectCall: (a) => a.length <= 2 && (a[0] === null || saneCall(a[0])) && (absent(a[1]) || number(a[1], 0, 5000)),
  haltTx: (a) => a.length === 0,
  clearDecodes: (a) => a.length === 0,
  setDxGrid: (a) => a.length === 2 && saneCall(a[0]) && (a[1] === "" || saneLocator(a[1])),
  callStation: (a) =>
    a.length >= 1 && a.length <= 3 && saneCall(a[0]) && (absent(a[1]) || saneLocator(a[1])) && (absent(a[2]) || number(a[2], 0, 8.64e15)),
  callCq: (a) => a.length === 0,
  clearAndCq: (a) => a.length === 0,
  setArmed: (a) => a.length === 1 && typeof a[0] === "boolean",
  setBand: (a) => a.length === 2 && dialInBand(a[0], a[1]),
  setMode: (a) => a.length <= 2 && (a[0] === "FT8" || a[0] === "FT4") && (absent(a[1]) || typeof a[1] === "boolean"),
};

export type RemoteRequest =
  | { kind: "hello" }
  | { kind: "run"; name: RemoteActionName; args: unknown[] }
  | { kind: "deny"; name: RemoteActionName }
  | { kind: "ignore" };

function isPlain(v: unknown): boolean {
  return v === null || typeof v === "string" || typeof v === "number" || typeof v === "boolean";
}

/** What the main window does with one "remote-in" text. */
export function readRemoteRequest(text: unknown, allowTx: boolean): RemoteRequest {
  let message: unknown;
  try {
    message = typeof text === "string" ? JSON.parse(text) : undefined;
  } catch {
    return { kind: "ignore" };
  }
  if (typeof message !== "object" || message === null) return { kind: "ignore" };
  const { t, name, args } = message as { t?: unknown; name?: unknown; args?: unknown };
  if (t === "hello") return { kind: "hello" };
  if (t !== "act" || typeof name !== "string" || !(REMOTE_ACTIONS as readonly string[]).includes(name)) return { kind: "ignore" };
  const list = Array.isArray(args) ? (args as unknown[]) : [];
  if (!list.every(isPlain)) return { kind: "ignore" };
  const action = name as RemoteActionName;
  if ((TX_ACTIONS as readonly string[]).includes(action) && !allowTx) return { kind: "deny", name: action };
  if (!CHECKS[action](list)) return { kind: "ignore" };
  return { kind: "run", name: action, args: list };
}
