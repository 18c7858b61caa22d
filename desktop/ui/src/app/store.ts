// The front end's one place of state. A store is a value replaced on every change, so a
// listener can tell what changed by comparing value objects (the pop-out mirror relies on it).

import { useSyncExternalStore } from "react";
import type {
  AppInfo,
  AudioDeviceLists,
  DecodeRecord,
  JsonObject,
  RigStatus,
  SolarData,
  TimeSyncStatus,
  WyrAppSnapshot,
} from "./commands";
import { defaultSettings, type Settings } from "./settings";

export interface Store<S> {
  get(): S;
  set(change: Partial<S> | ((state: S) => Partial<S>)): void;
  /** Runs fn after every change with the new and the previous state. */
  subscribe(fn: (state: S, previous: S) => void): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<(state: S, previous: S) => void>();
  return {
    get: () => state,
    set(change) {
      const patch = typeof change === "function" ? change(state) : change;
      const previous = state;
      state = { ...state, ...patch };
      for (const fn of [...listeners]) fn(state, previous);
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

/** A React component's view of one part of a store; it re-renders when that part changes. */
export function useStore<S extends object, T>(store: Store<S>, select: (state: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

export const VIEW_IDS = [
  "operate",
  "roster",
  "lookup",
  "health",
  "map",
  "cluster",
  "propagation",
  "remote",
  "app",
  "link",
  "freqs",
  "log",
  "awards",
  "stats",
  "support",
] as const;
export type ViewId = (typeof VIEW_IDS)[number];

export type ToastKind = "ok" | "info" | "warn" | "error";
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}
export interface Notice {
  id: number;
  title: string;
  body: string;
}

/** A yes/no question the frame shows as a dialog; the answer goes to `answer`. */
export interface Question {
  title: string;
  text: string;
  /** Only an "OK" button. */
  okOnly: boolean;
  answer: (yes: boolean) => void;
}

export type UpdateDialog =
  | { kind: "update"; latest: string }
  | { kind: "whatsnew"; version: string; notes: string[] };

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

/** The state of the whole front end. The first group is what the pop-out windows mirror. */
export interface AppState {
  settings: Settings;
  info: AppInfo | null;
  rx: RxState;
  sourceMode: SourceMode;
  udp: JsonObject;
  workedGrids: Record<string, number>;
  clockOffset: number;
  timeSync: TimeSyncStatus | null;
  level: { peak: number | null; rms: number | null };
  decodes: DecodeRecord[];
  decoding: boolean;
  lastSlot: SlotSummary | null;
  history: number[];
  clusterSpots: JsonObject[];
  clusterStatus: Record<string, string>;
  sessionStartMs: number;
  psk: JsonObject[];
  solar: SolarData | null;
  confirmed: Record<string, number>;
  currentSlotMs: number;
  heard: JsonObject[];
  worked: Record<string, number>;
  dxccBands: Record<string, string[]>;
  log: JsonObject[];
  logSync: JsonObject | null;
  qso: JsonObject | null;
  armed: boolean;
  seq: JsonObject | null;
  waiting: JsonObject[];
  selectedCall: string | null;
  rig: RigStatus | null;
  tx: (JsonObject & { state: string }) | null;
  contests: JsonObject[];
  activeContestId: string | null;

  // The window's own state.
  ready: boolean;
  view: ViewId;
  /** Slot length in ms: 7500 for FT4, else 15000. */
  slotMs: number;
  closeConfirm: boolean;
  toasts: Toast[];
  notice: Notice | null;
  question: Question | null;
  devices: AudioDeviceLists | null;
  wyrapp: WyrAppSnapshot | null;
  /** The newer version the update check found, if any. */
  updateLatest: string | null;
  /** The update or what's-new dialog while it is shown. */
  updateDialog: UpdateDialog | null;
  /** The last connection check: round trip in ms, or when it last failed. */
  net: { ms: number | null; downSinceMs: number | null; backSinceMs: number | null };
}

export function slotLengthMs(mode: string): number {
  return mode === "FT4" ? 7500 : 15000;
}

export function initialState(nowMs: number): AppState {
  const settings = defaultSettings();
  return {
    settings,
    info: null,
    rx: { state: "stopped", message: "" },
    sourceMode: "live",
    udp: {},
    workedGrids: {},
    clockOffset: 0,
    timeSync: null,
    level: { peak: null, rms: null },
    decodes: [],
    decoding: false,
    lastSlot: null,
    history: [],
    clusterSpots: [],
    clusterStatus: {},
    sessionStartMs: nowMs,
    psk: [],
    solar: null,
    confirmed: {},
    currentSlotMs: 0,
    heard: [],
    worked: {},
    dxccBands: {},
    log: [],
    logSync: null,
    qso: null,
    armed: false,
    seq: null,
    waiting: [],
    selectedCall: null,
    rig: null,
    tx: null,
    contests: [],
    activeContestId: null,

    ready: false,
    view: "operate",
    slotMs: slotLengthMs(settings.mode),
    closeConfirm: false,
    toasts: [],
    notice: null,
    question: null,
    devices: null,
    wyrapp: null,
    updateLatest: null,
    updateDialog: null,
    net: { ms: null, downSinceMs: null, backSinceMs: null },
  };
}

export type AppStore = Store<AppState>;

/** A transmission is on the air or armed: nothing may reload the page then. */
export function transmitBusy(state: AppState): boolean {
  return state.armed || state.tx?.state === "tx";
}
