// The store's operations. Views call these, never the store's set directly, so that a pop-out
// window can hand the listed ones to the main window instead (see mirror.ts).

import { updateSettings as changed, applyPreset, type Settings } from "./settings";
import { slotLengthMs, VIEW_IDS, type AppStore, type Notice, type Toast, type ToastKind, type ViewId } from "./store";

export const TOAST_MS = 5000;
export const NOTICE_MS = 9000;
/** A new toast stands beside at most this many earlier ones. */
const EARLIER_TOASTS_KEPT = 3;

export interface ActionDeps {
  store: AppStore;
  /** Writes a program-log line; never fails. */
  log: (tag: string, text: string) => void;
  /** Hands a changed document to the 350 ms save. */
  scheduleSave: (doc: Settings) => void;
  /** Re-applies what the page derives from the settings (theme, clock settings). */
  applySettings: (doc: Settings) => void;
}

export interface Actions {
  setView(view: string): void;
  toast(kind: ToastKind, text: string): void;
  dismissToast(id: number): void;
  notify(title: string, body: string): void;
  dismissNotice(): void;
  /** Asks a yes/no question in a dialog; resolves with the answer. */
  ask(title: string, text: string): Promise<boolean>;
  /** Shows a text with one "OK" button; resolves when it is closed. */
  tell(title: string, text: string): Promise<void>;
  changeSettings(change: (draft: Settings) => void): void;
  choosePreset(id: string): void;
  setMode(mode: "FT8" | "FT4"): void;
  setBand(name: string, dialKhz: number): void;
  selectCall(call: string | null): void;
  clearDecodes(): void;
  /** Operations the later features add (reception, transmit, contests, the cluster). */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  [name: string]: ((...args: any[]) => unknown) | undefined;
}

export function createActions(deps: ActionDeps): Actions {
  const { store } = deps;
  let nextId = 1;

  function storeSettings(doc: Settings) {
    store.set({ settings: doc, slotMs: slotLengthMs(doc.mode) });
    deps.applySettings(doc);
    deps.scheduleSave(doc);
  }

  function question(title: string, text: string, okOnly: boolean): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      const answer = (yes: boolean) => {
        store.set({ question: null });
        resolve(yes);
      };
      store.set({ question: { title, text, okOnly, answer } });
    });
  }

  const actions: Actions = {
    setView(view) {
      const wanted: ViewId = (VIEW_IDS as readonly string[]).includes(view) ? (view as ViewId) : "operate";
      // A second click on the open view goes back to the operating view.
      store.set((s) => ({ view: s.view === wanted ? "operate" : wanted }));
    },

    toast(kind, text) {
      const toast: Toast = { id: nextId++, kind, text };
      store.set((s) => ({ toasts: [...s.toasts.slice(-EARLIER_TOASTS_KEPT), toast] }));
      if (kind !== "ok") deps.log("ui", `${kind}: ${text}`);
      setTimeout(() => actions.dismissToast(toast.id), TOAST_MS);
    },

    dismissToast(id) {
      store.set((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : {}));
    },

    notify(title, body) {
      const notice: Notice = { id: nextId++, title, body };
      store.set({ notice });
      setTimeout(() => {
        if (store.get().notice?.id === notice.id) store.set({ notice: null });
      }, NOTICE_MS);
    },

    dismissNotice() {
      store.set({ notice: null });
    },

    ask(title, text) {
      return question(title, text, false);
    },

    tell(title, text) {
      return question(title, text, true).then(() => undefined);
    },

    changeSettings(change) {
      storeSettings(changed(store.get().settings, change));
    },

    choosePreset(id) {
      storeSettings(applyPreset(store.get().settings, id));
    },

    setMode(mode) {
      actions.changeSettings((draft) => {
        draft.mode = mode;
      });
    },

    setBand(name, dialKhz) {
      actions.changeSettings((draft) => {
        draft.band = { name, dial_khz: dialKhz };
      });
    },

    selectCall(call) {
      store.set({ selectedCall: call });
    },

    clearDecodes() {
      store.set({ decodes: [] });
    },
  };
  return actions;
}
