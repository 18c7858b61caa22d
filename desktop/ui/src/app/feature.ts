// The shape of one feature: the parts a folder under src/views hands the frame. The page joins
// every feature's parts from the registry (src/views/registry.ts, read in src/app/parts.ts), so a
// feature is one folder and one registry line, and declares its types in the joined ones (joined.ts).
// The page's operations the features are handed (the bridge, the actions, the log, the settings'
// saving) are declared here, below the modules that make them, so no import leads back up.

import type { ComponentType } from "react";
import type { Transport } from "./call";
import type { Dialogs } from "./dialogs";
import type { ToastKind } from "./frame";
import type { EventName, EventPayload } from "../generated/contract";
import type { PopoutName } from "./popouts";
import type { DialogSectionId, SettingsPanels } from "./settingsDialog";
import type { Commands, EventHandlers, EventHandlerTable, EventPayloads, FeatureActions, Settings } from "./joined";
import type { KeyEntry } from "./settingsKeys";
import type { AppStore } from "./store";

export type Empty = Record<never, never>;

/** Writes a program-log line; never fails. */
export type Log = (tag: string, text: string) => void;

/** Everything a view needs of the back end. */
export interface AppBridge extends Commands, Dialogs {
  /** True for the browser demonstration twin. */
  readonly demo: boolean;
  /** Hands the store its events; the returned function removes every listener. */
  subscribe(handlers: EventHandlers): () => void;
  /** For views that follow their own events (data link, remote screen, QRZ fetch). */
  listen<E extends keyof EventPayloads>(event: E, fn: (payload: EventPayloads[E]) => void): () => void;
}

/** Which page the actions run in: only the main window starts and restarts reception. */
export interface PageRole {
  main: boolean;
  demo: boolean;
}

/** The frame's own operations; the features add theirs (see `Actions`). */
export interface FrameActions {
  setView(view: string): void;
  toast(kind: ToastKind, text: string): void;
  dismissToast(id: number): void;
  notify(title: string, body: string): void;
  dismissNotice(): void;
  /** Asks a yes/no question in a dialog; resolves with the answer. The buttons read "No" and
   *  "Yes" unless given. */
  ask(title: string, text: string, buttons?: readonly [string, string]): Promise<boolean>;
  /** Shows a text with one "OK" button; resolves when it is closed. */
  tell(title: string, text: string): Promise<void>;
  /** Opens the settings dialog at the section, or at the one shown last. */
  openSettings(section?: DialogSectionId): void;
  closeSettings(): void;
  changeSettings(change: (draft: Settings) => void): void;
  /** Stores a whole document made from the present one (a preset, a restored backup). */
  replaceSettings(doc: Settings): void;
}

export type Actions = FrameActions & FeatureActions;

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

export interface ActionContext {
  store: AppStore;
  frame: FrameActions;
  bridge: AppBridge;
  role: PageRole;
  /** The page's joined actions, for an action that raises another feature's (the alert of a
   *  logged contact); there once every feature has made its actions, so call it from an action. */
  page(): Actions;
}

/** What the frame's components show of the features: the views, the pop-out panels and the strip widgets. */
export interface FrameParts {
  railViews: readonly ViewEntry[];
  viewIds: readonly string[];
  /** The view of the id, or the first view for an id no feature has. */
  viewEntry(id: string): ViewEntry;
  /** The panel a pop-out window shows: the view it comes from, a feature's panel, or null for an empty room. */
  popoutPanel(name: PopoutName): ComponentType | null;
  /** The features' widgets at a place of the strips, in the registry's order. */
  strips(place: StripPlace): readonly ComponentType[];
  settingsPanels: SettingsPanels;
}

/** Loading and saving the settings document (see settingsPersistence.ts). */
export interface SettingsPersistence {
  /** The stored document, normalised; the defaults when there is none or it cannot be used
   *  (which is reported). */
  load(): Promise<Settings>;
  /** Keeps the document and (re)starts the save delay. */
  schedule(doc: Settings): void;
  /** Saves the document at once in place of any pending one; rejects with the failure text. */
  saveNow(doc: Settings): Promise<void>;
  /** Sends the document not yet saved (pending, or whose save failed) and waits for every save
   *  in flight. Never rejects. */
  flush(): Promise<void>;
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

/** What a part adds to the page's joined types; each part's module declares it in `Parts`. */
export type PartTypes<F> = F extends Feature<infer S, infer C, infer K, infer E, infer A> ? { state: S; commands: C; settings: K; events: E; actions: A } : never;
