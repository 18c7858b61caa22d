// The shape of one feature: the parts a folder under src/views hands the frame. The page joins
// every feature's parts from the registry (src/views/registry.ts, read in src/app/parts.ts), so a
// feature is one folder and one registry line.

import type { ComponentType } from "react";
import type { Actions, FrameActions, PageRole } from "./actions";
import type { AppBridge } from "./commands";
import type { Transport } from "./call";
import type { EventName, EventPayload } from "../generated/contract";
import type { PopoutName } from "./popouts";
import type { SettingsPanels } from "./settingsDialog";
import type { Settings } from "./parts";
import type { Log } from "./screenHealth";
import type { KeyEntry } from "./settingsKeys";
import type { AppStore } from "./store";

export type Empty = Record<never, never>;

export interface ViewEntry {
  id: string;
  label: string;
  component: ComponentType;
  /** On the rail; the support view has its own button below it. */
  rail: boolean;
  /** The pop-out panel the view's "Pop out" button opens. */
  popout?: PopoutName;
}

/** A feature's part of the store. */
export interface Slice<S> {
  /** The part before start-up; `settings` is the settings document's defaults. */
  initial(nowMs: number, settings: Settings): S;
  /** The fields the main window sends to pop-out windows. */
  mirrored: readonly (keyof S)[];
}

/** One member of the settings document. */
export interface SettingsSection<T> {
  defaults: T;
  keys: KeyEntry<T>;
  /** Mends a loaded value, already merged with the defaults; `loaded` is what the file held. */
  repair?(value: T, loaded: unknown): void;
  /** Keeps derived fields in step after every change. */
  afterChange?(value: T): void;
}

export type SettingsSections<K> = { readonly [P in keyof K]: SettingsSection<K[P]> };

export interface EventContext {
  store: AppStore;
  actions: Actions;
  /** The main window's close request, which asks the user. */
  closeRequested: () => void;
}

/** Handlers of the events the feature keeps in the store; events left out are followed by its views. */
export type EventHandlerTable<E> = { [K in keyof E]?: (payload: E[K]) => void };

export interface ActionContext {
  store: AppStore;
  frame: FrameActions;
  bridge: AppBridge;
  role: PageRole;
}

export type Quietly = <T>(name: string, call: () => Promise<T>) => Promise<T | undefined>;

export interface StartContext {
  bridge: AppBridge;
  store: AppStore;
  actions: Actions;
  log: Log;
  /** Runs a call; a feature not built and any failure give undefined. */
  quietly: Quietly;
  /** Runs a call; a feature not built gives undefined, other failures reject. */
  skipping: Quietly;
  /** True once a command answered that its feature is not built. */
  skipped(name: string): boolean;
  every(ms: number, fn: () => void): void;
  later(ms: number, fn: () => void): void;
  now(): number;
}

/** The places in the main window's strips where a feature's widget stands: in the top strip after
 *  the band, in the "NOW" strip after the last slot, on a row of its own under that strip, and in
 *  the status line before the rig. */
export type StripPlace = "top" | "now" | "row" | "line";

/** A feature's events are the manifest's, and its handlers take every payload the manifest allows. */
export type ManifestEvents<E> = { [N in keyof E]: N extends EventName ? (EventPayload<N> extends E[N] ? E[N] : EventPayload<N>) : never };

export interface Feature<S = Empty, C = Empty, K = Empty, E extends ManifestEvents<E> = Empty, A = Empty> {
  view?: ViewEntry;
  /** The feature's widgets in the frame's strips. */
  strips?: Partial<Record<StripPlace, ComponentType>>;
  slice?: Slice<S>;
  commands?: (transport: Transport) => C;
  settings?: SettingsSections<K>;
  /** Panels of pop-out windows that are no view of their own. */
  popouts?: Partial<Record<PopoutName, ComponentType>>;
  /** The settings dialog's panels of the sections whose fields the feature reads. */
  settingsPanels?: SettingsPanels;
  /** The back-end events the feature hears, with their payloads' types. */
  events?: (ctx: EventContext) => EventHandlerTable<E>;
  actions?: (ctx: ActionContext) => A;
  /** Actions a pop-out window hands to the main window instead of running them itself. */
  mirrorActions?: readonly (keyof A & string)[];
  /** Runs in the main window's start-up, after the settings and the program's facts. */
  start?: (ctx: StartContext) => void | Promise<void>;
  /** Runs last in the main window's start-up, once the store hears the back end's events. */
  started?: (ctx: StartContext) => void | Promise<void>;
}
