// Pop-out windows hold no state of their own: the main window sends them its store's fields and
// carries out the actions they ask for. Messages travel as the program's "qv-mirror" event, or
// over a broadcast channel of that name in a plain browser.
//
// A hello gets every mirrored field whole; after that a state message carries only the fields
// that changed: a list as the runs of items removed and the items added (a replaced item is
// both), a record as the keys set and removed, whichever is smaller than the whole value. Each
// field carries its version, and a change the version it applies to, so a pop-out that misses
// one (the program merges a window's waiting state messages field by field, and a reconnecting
// page loses some) asks for a whole copy again instead of going wrong.

import type { Actions } from "./feature";
import type { Transport } from "./call";
import { applyFieldChange, fieldChange, type FieldChange } from "./mirrorChanges";
import type { AppState } from "./joined";
import { featureMirrorActions, mirroredFields } from "./parts";
import type { AppStore } from "./store";

/** The actions a pop-out hands to the main window. */
export const mirrorActions = (): readonly string[] => featureMirrorActions();

/** The changed fields of the main window's store. */
export type MirrorPatch = Partial<Record<keyof AppState, FieldChange>>;

export type MirrorMessage =
  | { t: "hello"; from: string }
  | { t: "state"; from: string; patch: MirrorPatch }
  | { t: "act"; from: string; name: string; args: unknown[] };

export const MIRROR_EVENT = "qv-mirror";
export const PATCH_DELAY_MS = 150;
export const HELLO_REPEAT_MS = 800;
export const SETTINGS_IN_MAIN_TEXT = "Change settings in the main window.";

export interface MirrorChannel {
  send(message: MirrorMessage): void;
  listen(fn: (message: MirrorMessage) => void): () => void;
}

/** Through the program: it hands every "mirror_send" to every window as the "qv-mirror" event. */
export function shellMirrorChannel(transport: Transport): MirrorChannel {
  return {
    send: (message) => void transport.invoke("mirror_send", { message }).catch(() => undefined),
    listen: (fn) => transport.listen(MIRROR_EVENT, (payload) => fn(payload as MirrorMessage)),
  };
}

/** Between the tabs of a plain browser. */
export function broadcastMirrorChannel(): MirrorChannel {
  const channel = new BroadcastChannel(MIRROR_EVENT);
  return {
    send: (message) => channel.postMessage(message),
    listen: (fn) => {
      const handler = (ev: MessageEvent) => fn(ev.data as MirrorMessage);
      channel.addEventListener("message", handler);
      return () => channel.removeEventListener("message", handler);
    },
  };
}

/** A random identity for this page's messages. */
export function pageIdentity(): string {
  return Math.random().toString(36).slice(2) + Date.now().toString(36);
}

function isMessage(value: unknown): value is MirrorMessage {
  return typeof value === "object" && value !== null && typeof (value as { t?: unknown }).t === "string";
}

/** The main window's side: answers hellos, sends what changed, runs the pop-outs' actions. */
export function startMainMirror(store: AppStore, actions: Actions, channel: MirrorChannel, from: string): () => void {
  let someoneListens = false;
  let pending: ReturnType<typeof setTimeout> | null = null;
  let version = 0;
  // Per field: the value last sent and its version.
  const sent = new Map<keyof AppState, { value: unknown; v: number }>();

  function sendAll() {
    const state = store.get();
    const v = ++version;
    const patch: MirrorPatch = {};
    for (const f of mirroredFields()) {
      sent.set(f, { value: state[f], v });
      patch[f] = { v, value: state[f] };
    }
    channel.send({ t: "state", from, patch });
  }

  function sendChanges() {
    pending = null;
    const state = store.get();
    const fields = mirroredFields().filter((f) => sent.get(f)?.value !== state[f]);
    if (fields.length === 0) return;
    const v = ++version;
    const patch: MirrorPatch = {};
    for (const f of fields) {
      const last = sent.get(f);
      patch[f] = last ? fieldChange(last.value, state[f], last.v, v) : { v, value: state[f] };
      sent.set(f, { value: state[f], v });
    }
    channel.send({ t: "state", from, patch });
  }

  const stopStore = store.subscribe(() => {
    if (!someoneListens || pending !== null) return;
    pending = setTimeout(sendChanges, PATCH_DELAY_MS);
  });

  const stopChannel = channel.listen((message) => {
    if (!isMessage(message) || message.from === from) return;
    if (message.t === "hello") {
      someoneListens = true;
      sendAll();
    } else if (message.t === "act") {
      if (!mirrorActions().includes(message.name)) return;
      const action = (actions as unknown as Record<string, unknown>)[message.name];
      if (typeof action !== "function") return;
      try {
        void (action as (...args: unknown[]) => unknown)(...(Array.isArray(message.args) ? message.args : []));
      } catch {
        // A pop-out's request that fails leaves the main window as it was.
      }
    }
  });

  return () => {
    stopStore();
    stopChannel();
    if (pending !== null) clearTimeout(pending);
  };
}

export interface PopoutMirrorOptions {
  /** Runs after every applied state message, with whether it was the first. */
  onPatch?: (state: AppState, first: boolean) => void;
}

/** A pop-out's side: asks for the state until it comes, applies every change that follows the
 *  version it holds (asking for a whole copy when one does not), and replaces the listed actions
 *  by requests to the main window. */
export function startPopoutMirror(
  store: AppStore,
  actions: Actions,
  channel: MirrorChannel,
  from: string,
  options: PopoutMirrorOptions = {},
): () => void {
  const replaced = actions as unknown as Record<string, (...args: unknown[]) => unknown>;
  for (const name of mirrorActions()) {
    replaced[name] = (...args: unknown[]) => {
      channel.send({ t: "act", from, name, args });
    };
  }

  // Settings and the view belong to the main window.
  actions.changeSettings = () => actions.toast("info", SETTINGS_IN_MAIN_TEXT);
  actions.choosePreset = () => actions.toast("info", SETTINGS_IN_MAIN_TEXT);
  actions.setView = () => undefined;

  const sayHello = () => channel.send({ t: "hello", from });
  // A pop-out that fell behind asks again, at most once per hello period.
  let askedAt = -Infinity;
  const askAgain = () => {
    if (Date.now() - askedAt < HELLO_REPEAT_MS) return;
    askedAt = Date.now();
    sayHello();
  };
  let received = false;
  let hello: ReturnType<typeof setInterval> | null = null;
  // The main window whose versions `held` counts; a reloaded main window starts its own.
  let source: string | null = null;
  const held = new Map<string, number>();
  const stopChannel = channel.listen((message) => {
    if (!isMessage(message) || message.from === from || message.t !== "state") return;
    if (message.from !== source) {
      source = message.from;
      held.clear();
    }
    const current = store.get() as unknown as Record<string, unknown>;
    const next: Record<string, unknown> = {};
    let behind = false;
    for (const [field, change] of Object.entries<FieldChange>(message.patch ?? {})) {
      const v = held.get(field);
      if (v !== undefined && change.v <= v) continue;
      const applied = applyFieldChange(current[field], v, change);
      if (applied === undefined) {
        behind = true;
        continue;
      }
      next[field] = applied.value;
      held.set(field, change.v);
    }
    // The window shows the state once it holds every field.
    const first = !received && mirroredFields().every((f) => held.has(f));
    store.set({ ...(next as Partial<AppState>), ...(first ? { ready: true } : {}) });
    if (first) {
      received = true;
      if (hello !== null) clearInterval(hello);
      hello = null;
    }
    if (received) options.onPatch?.(store.get(), first);
    if (behind && hello === null) askAgain();
  });

  sayHello();
  if (!received) hello = setInterval(sayHello, HELLO_REPEAT_MS);

  return () => {
    stopChannel();
    if (hello !== null) clearInterval(hello);
  };
}
