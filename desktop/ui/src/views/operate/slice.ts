// The operating view's part of the store: reception, the decodes, the rig and transmission.

import type { JsonObject } from "../../app/call";
import type { ActionContext, EventContext, EventHandlerTable } from "../../app/feature";
import type { AppState } from "../../app/parts";
import type { AudioDeviceLists, DecodeRecord, ReceiveEvents } from "./receiveCommands";
import type { RigStatus, TransmitEvents } from "./transmitCommands";
import { applyPreset } from "./decoderPresets";

export type SourceMode = "live" | "replay" | "udp";

export interface RxState {
  state: "running" | "error" | "stopped";
  message: string;
}

export interface SlotSummary {
  slot: string;
  count: number;
  elapsed_ms: number;
}

export interface OperateState {
  rx: RxState;
  sourceMode: SourceMode;
  udp: JsonObject;
  level: { peak: number | null; rms: number | null };
  decodes: DecodeRecord[];
  decoding: boolean;
  lastSlot: SlotSummary | null;
  history: number[];
  currentSlotMs: number;
  heard: JsonObject[];
  qso: JsonObject | null;
  armed: boolean;
  seq: JsonObject | null;
  waiting: JsonObject[];
  selectedCall: string | null;
  rig: RigStatus | null;
  tx: (JsonObject & { state: string }) | null;
  devices: AudioDeviceLists | null;
}

export type OperateEvents = ReceiveEvents & TransmitEvents;

export interface OperateActions {
  selectCall(call: string | null): void;
  clearDecodes(): void;
  choosePreset(id: string): void;
  // Reception and transmission bring these once they are built.
  toggleReception?(): void;
  changeArmed?(armed: boolean): void;
  haltTx?(): void;
}

const HISTORY_KEPT = 200;
const DECODES_KEPT = 1000;

export function initialOperateState(): OperateState {
  return {
    rx: { state: "stopped", message: "" },
    sourceMode: "live",
    udp: {},
    level: { peak: null, rms: null },
    decodes: [],
    decoding: false,
    lastSlot: null,
    history: [],
    currentSlotMs: 0,
    heard: [],
    qso: null,
    armed: false,
    seq: null,
    waiting: [],
    selectedCall: null,
    rig: null,
    tx: null,
    devices: null,
  };
}

/** Every field but the audio devices, which only the main window asks for. */
export const OPERATE_MIRRORED = (Object.keys(initialOperateState()) as (keyof OperateState)[]).filter((f) => f !== "devices");

// The receive and transmit features refine these; until then the store keeps the plain facts the
// frame's strips show.
export function operateEventHandlers({ store, actions }: EventContext): EventHandlerTable<OperateEvents> {
  const ignore = () => undefined;
  return {
    "wf-rows": ignore,
    level: (level) => store.set({ level }),
    decode: (d) => store.set((s) => ({ decodes: [d, ...s.decodes].slice(0, DECODES_KEPT) })),
    slot: (p) => store.set({ currentSlotMs: p.slot_ms }),
    "slot-decoding": () => store.set({ decoding: true }),
    "slot-done": (p) =>
      store.set((s) => ({
        decoding: false,
        lastSlot: { slot: p.slot, count: p.count, elapsed_ms: p.elapsed_ms },
        history: [...s.history, p.count].slice(-HISTORY_KEPT),
      })),
    "rx-state": (rx) => store.set({ rx, ...(rx.state !== "running" ? { decoding: false } : {}) }),
    "rig-status": (rig) => store.set({ rig }),
    "tx-state": (tx) => {
      store.set({ tx });
      if (tx.state === "error") {
        const detail = tx.detail ?? "";
        actions.toast("error", `Transmit failed: ${typeof detail === "string" ? detail : JSON.stringify(detail)}`);
      }
    },
    "udp-reply": ignore,
    "udp-halt": ignore,
    "udp-in-status": (status) => store.set((s) => ({ udp: { ...s.udp, status } })),
    "udp-in-logged": ignore,
    "udp-in-state": (state) => store.set((s) => ({ udp: { ...s.udp, ...state } })),
    "udp-in-clear": () => store.set({ udp: {} }),
  };
}

export function operateActions({ store, frame }: ActionContext): OperateActions {
  return {
    selectCall: (call) => store.set({ selectedCall: call }),
    clearDecodes: () => store.set({ decodes: [] }),
    choosePreset: (id) => frame.replaceSettings(applyPreset(store.get().settings, id)),
  };
}

/** A transmission is on the air or armed: nothing may reload the page then. */
export function transmitBusy(state: AppState): boolean {
  return state.armed || state.tx?.state === "tx";
}
