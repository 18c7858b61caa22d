// The operating view's part of the store: reception and the decodes. Transmission and the rig
// have their own part (../transmit/slice.ts).

import type { JsonObject } from "../../app/call";
import type { ActionContext, EventContext } from "../../app/feature";
import type { AppState, EventHandlerTable } from "../../app/joined";
import type { AudioDeviceLists, DecodeRecord, ReceiveEvents } from "./receiveCommands";
import { IDLE } from "../transmit/seqSteps";
import { withSeqEntry } from "../transmit/slice";
import { applyPreset } from "./decoderPresets";
import { appendDecode, listBounds, updateHeard, type HeardStation, type TaggedDecode } from "./decodeList";
import { NO_FILTERS, type Filters } from "./decodeRows";
import { parseMessage } from "./parseMessage";
import { udpAfterState } from "./udpRecord";
import { createReception, type RxState, type SourceMode } from "./reception";
import { waterfallStore } from "./waterfallStore";

export interface SlotSummary {
  slot: string;
  slot_ms: number;
  count: number;
  elapsed_ms: number;
}

export interface OperateState {
  rx: RxState;
  sourceMode: SourceMode;
  udp: JsonObject;
  level: { peak: number | null; rms: number | null };
  currentSlotMs: number;
  decoding: boolean;
  /** Oldest first, bounded by the display settings. */
  decodes: TaggedDecode[];
  /** Per sending call. */
  heard: Record<string, HeardStation>;
  lastSlot: SlotSummary | null;
  /** The last 60 slot summaries, oldest first. */
  history: SlotSummary[];
  filters: Filters;
  selectedCall: string | null;
  devices: AudioDeviceLists | null;
}

export type OperateEvents = ReceiveEvents;

export interface OperateActions {
  /** Selects a station; with a frequency, that becomes the receive frequency. */
  selectCall(call: string | null, freq?: number): void;
  clearDecodes(): void;
  choosePreset(id: string): void;
  setFilters(change: Partial<Filters>): void;
  toggleReception(): void;
  /** Rejects only when this version has no reception. */
  startReception(): Promise<void>;
  /** Stops reception and waits until it has stopped. */
  stopReception(): Promise<void>;
  setSourceMode(mode: SourceMode): void;
  /** The settings' save went out: a running engine gets the new options. */
  settingsSettled(): void;
  /** An "rx-state" event, and what it restarts. */
  rxStateChanged(rx: ReceiveEvents["rx-state"]): void;
}

const HISTORY_KEPT = 60;

export function initialOperateState(): OperateState {
  return {
    rx: { running: false, state: "stopped", message: "" },
    sourceMode: "live",
    udp: {},
    level: { peak: null, rms: null },
    currentSlotMs: 0,
    decoding: false,
    decodes: [],
    heard: {},
    lastSlot: null,
    history: [],
    filters: NO_FILTERS,
    selectedCall: null,
    devices: null,
  };
}

/** Every field but the audio devices, which only the main window asks for. */
export const OPERATE_MIRRORED = (Object.keys(initialOperateState()) as (keyof OperateState)[]).filter((f) => f !== "devices");

/** The decode list, the stations heard and the own call's sequence log after one decode. */
function takeDecode(s: AppState, d: DecodeRecord): Partial<AppState> {
  const tagged: TaggedDecode = { ...d, tag_mode: s.settings.mode, tag_band: s.settings.band.name };
  const parsed = parseMessage(d.message);
  const myCall = s.settings.station.call.trim().toUpperCase();
  const patch: Partial<AppState> = {
    decodes: appendDecode(s.decodes, tagged, listBounds(s.settings.display)),
    heard: updateHeard(s.heard, d, parsed),
  };
  if (myCall !== "" && parsed.kind === "call" && parsed.to === myCall) {
    patch.seq = withSeqEntry(s.seq, { t: Date.now() + s.clockOffset, dir: "rx", text: d.message, snr: d.snr, freq: d.freq, slot_ms: d.slot_ms });
  }
  return patch;
}

export function operateEventHandlers({ store, actions }: EventContext): EventHandlerTable<OperateEvents> {
  return {
    "wf-rows": (p) => waterfallStore.push(p.rows, p.t_ms),
    level: (level) => store.set({ level }),
    slot: (p) => {
      store.set({ currentSlotMs: p.slot_ms });
      actions.planTx();
    },
    "slot-decoding": () => store.set({ decoding: true }),
    decode: (d) => {
      store.set((s) => takeDecode(s, d));
      actions.decodeAlert(d);
      const s = store.get();
      if (s.armed) actions.sequencerDecode(s.decodes[s.decodes.length - 1]);
    },
    "slot-done": (p) => {
      const summary = { slot: p.slot, slot_ms: p.slot_ms, count: p.count, elapsed_ms: p.elapsed_ms };
      store.set((s) => ({ decoding: false, lastSlot: summary, history: [...s.history, summary].slice(-HISTORY_KEPT) }));
      if (store.get().armed) actions.sequencerSlotDone(summary.slot_ms);
    },
    "rx-state": (rx) => actions.rxStateChanged(rx),
    "udp-reply": (reply) => {
      const found = [...store.get().decodes].reverse().find((d) => d.message === reply.message && Math.abs(d.freq - reply.df) <= 3);
      const parsed = parseMessage(reply.message);
      if (!parsed.from) return;
      actions.selectCall(parsed.from, found?.freq ?? reply.df);
      const grid = parsed.grid ?? store.get().heard[parsed.from]?.grid ?? null;
      actions.callStation(parsed.from, grid, found?.slot_ms ?? store.get().currentSlotMs);
      actions.toast("info", `Dashboard asked to call ${parsed.from}`);
    },
    "udp-halt": (halt) => (halt?.auto_only ? actions.autoTxOff() : actions.haltTx()),
    "udp-in-status": (status) => {
      store.set((s) => ({ udp: { ...s.udp, client: status.client ?? null, status, lastMs: Date.now() } }));
      actions.peerStatusChanged(status);
    },
    "udp-in-state": (state) => {
      store.set((s) => ({ udp: udpAfterState(s.udp, state) }));
      if (state.listening !== true) store.set({ rx: { running: false, state: "stopped", message: "" }, decoding: false });
    },
    "udp-in-clear": () => {
      if (store.get().settings.input.source === "udp") store.set({ decodes: [] });
    },
  };
}

export function operateActions(ctx: ActionContext): OperateActions {
  const { store, frame } = ctx;
  const reception = createReception(ctx, {
    disarm: () => store.set({ armed: false, qso: IDLE, txQueued: null }),
  });
  return {
    selectCall: (call, freq) => {
      store.set({ selectedCall: call });
      if (freq !== undefined) frame.changeSettings((d) => void (d.rx_freq = Math.round(freq)));
    },
    clearDecodes: () => store.set({ decodes: [] }),
    choosePreset: (id) => frame.replaceSettings(applyPreset(store.get().settings, id)),
    setFilters: (change) => store.set((s) => ({ filters: { ...s.filters, ...change } })),
    toggleReception: () => void reception.toggle(),
    startReception: () => reception.start(),
    stopReception: () => reception.stop(),
    setSourceMode: (mode) => void reception.setSourceMode(mode),
    settingsSettled: () => reception.settingsSettled(),
    rxStateChanged: (rx) => reception.stateChanged(rx),
  };
}
