// Turning the message the sequencer wants on the air into one transmit request per slot, with
// the operator's transmit settings, the watchdog and the checks before anything is keyed.

import type { TxRequest } from "../operate/transmitCommands";
import type { QsoState } from "./seqSteps";
import type { TxQueued } from "./sequencer";
import { targetSlot, txParity, type Parity } from "./slots";

export const TX_LOW_HZ = 300;
export const TX_HIGH_HZ = 2500;
/** A request made this recently is not repeated while the back end has not reported it. */
const REQUEST_DEDUPE_MS = 1500;

export interface TxSettings {
  call: string;
  /** "cat" or "vox". */
  ptt: string;
  tx_delay_ms: number;
  tx_level: number;
  output: string;
  tx_freq: number;
  ft4: boolean;
}

export function clampTxFreq(hz: number): number {
  return Math.min(TX_HIGH_HZ, Math.max(TX_LOW_HZ, hz));
}

export function clampText(asked: number): string {
  return `Transmitting at ${Math.round(clampTxFreq(asked))} Hz, not ${Math.round(asked)} Hz: most rigs cut audio outside ${TX_LOW_HZ} to ${TX_HIGH_HZ} Hz, so the signal would go out very weak.`;
}

export function txRequest(s: TxSettings, message: string, parity: Parity | null, tuneS?: number): TxRequest {
  const req: TxRequest = {
    message,
    freq_hz: clampTxFreq(s.tx_freq),
    level: s.tx_level,
    output: s.output === "" ? null : s.output,
    ptt: s.ptt === "cat" ? "cat" : "vox",
    ptt_delay_ms: s.tx_delay_ms,
    parity,
    ft4: s.ft4,
  };
  if (tuneS !== undefined) req.tune_s = tuneS;
  return req;
}

/** A tune carrier is waiting for its slot or on the air: the only transmission without a message. */
export function isTuning(tx: { state: string; message?: unknown } | null): boolean {
  return tx !== null && (tx.state === "waiting" || tx.state === "tx") && tx.message === "";
}

/** The reason nothing may be keyed, or null. */
export function txPrecheck(s: Pick<TxSettings, "call" | "ptt">, rigConnected: boolean): string | null {
  if (s.call.trim() === "") return "Set your callsign in Settings > Station first.";
  if (s.ptt === "cat" && !rigConnected) return "PTT is set to CAT but the rig is not connected. Connect it in Settings > Radio & PTT, or switch PTT to VOX.";
  return null;
}

export interface PlanState {
  live: boolean;
  armed: boolean;
  qso: QsoState;
  /** The last "tx-state". */
  txState: string | null;
  txQueued: TxQueued | null;
  activityMs: number;
  nowMs: number;
  slotMs: number;
  watchdogMin: number;
  /** The `tx_parity` setting. */
  parity: string;
  rigConnected: boolean;
  tx: TxSettings;
}

export type PlanDecision =
  | { kind: "none" }
  /** Stop transmitting with this warning. */
  | { kind: "stop"; text: string }
  | { kind: "send"; req: TxRequest; queued: TxQueued };

export function planDecision(s: PlanState): PlanDecision {
  const message = s.qso.tx;
  if (!s.live || !s.armed || message === null || s.txState === "tx") return { kind: "none" };
  if (s.watchdogMin > 0 && s.activityMs > 0 && s.nowMs - s.activityMs > s.watchdogMin * 60_000) {
    return { kind: "stop", text: `Watchdog: no operator activity for ${s.watchdogMin} minutes, so transmitting was stopped.` };
  }
  const q = txParity(s.qso.dxParity, s.parity);
  const slot = targetSlot(s.nowMs, q, s.slotMs);
  const queued = s.txQueued;
  if (queued !== null && queued.slot === slot && queued.msg === message) {
    if (s.txState === "waiting" || s.nowMs - queued.at < REQUEST_DEDUPE_MS) return { kind: "none" };
  }
  const refused = txPrecheck(s.tx, s.rigConnected);
  if (refused !== null) return { kind: "stop", text: refused };
  return { kind: "send", req: txRequest(s.tx, message, q), queued: { slot, msg: message, at: s.nowMs } };
}
