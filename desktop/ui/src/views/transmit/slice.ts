// The transmitting side's part of the store: the contact and its sequence log, the queue of
// callers, the transmit requests and the rig.

import type { JsonObject } from "../../app/call";
import type { AppState } from "../../app/joined";
import type { RigStatus } from "../operate/transmitCommands";
import { IDLE, type QsoState } from "./seqSteps";
import type { TxQueued, Waiter } from "./sequencer";

/** One line of the contact's sequence log. */
export interface SeqEntry {
  id: number;
  t: number;
  dir: "rx" | "tx" | "info";
  text: string;
  [extra: string]: unknown;
}

export interface TransmitState {
  qso: QsoState;
  armed: boolean;
  seq: SeqEntry[];
  /** Callers queued while a contact runs, oldest first. */
  waiting: Waiter[];
  /** The last transmit request. */
  txQueued: TxQueued | null;
  /** When the operator last acted on the sequencer (for the transmit watchdog). */
  activityMs: number;
  rig: RigStatus | null;
  /** A rig connection attempt is running. */
  rigBusy: boolean;
  /** When the rig last became connected; null while it is not. */
  rigSince: number | null;
  tx: (JsonObject & { state: string }) | null;
}

const SEQ_KEPT = 200;

export function initialTransmitState(): TransmitState {
  return {
    qso: IDLE,
    armed: false,
    seq: [],
    waiting: [],
    txQueued: null,
    activityMs: 0,
    rig: null,
    rigBusy: false,
    rigSince: null,
    tx: null,
  };
}

/** Pop-out windows show the contact and the rig as the main window has them. */
export const TRANSMIT_MIRRORED = Object.keys(initialTransmitState()) as (keyof TransmitState)[];

/** The sequence log with one more line, the newest 201 kept. */
export function withSeqEntry(seq: readonly SeqEntry[], entry: Omit<SeqEntry, "id">): SeqEntry[] {
  const id = (seq[seq.length - 1]?.id ?? 0) + 1;
  return [...seq.slice(-SEQ_KEPT), { ...entry, id } as SeqEntry];
}

/** A transmission is on the air or armed: nothing may reload the page then. */
export function transmitBusy(state: Pick<AppState, "armed" | "tx">): boolean {
  return state.armed || state.tx?.state === "tx";
}
