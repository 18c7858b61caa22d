// The store's operations. Views call these, never the store's set directly, so that a pop-out
// window can hand the listed ones to the main window instead (see mirror.ts).

import type { Actions, AppBridge, FrameActions, PageRole } from "./feature";
import { slotLengthMs, type Notice, type Toast } from "./frame";
import { createFeatureActions, frameParts } from "./parts";
import { updateSettings as changed, type Settings } from "./settings";
import type { AppStore } from "./store";

export const TOAST_MS = 5000;
export const NOTICE_MS = 9000;
/** A new toast stands beside at most this many earlier ones. */
const EARLIER_TOASTS_KEPT = 3;

export interface ActionDeps {
  store: AppStore;
  bridge: AppBridge;
  role: PageRole;
  /** Writes a program-log line; never fails. */
  log: (tag: string, text: string) => void;
  /** Hands a changed document to the 350 ms save. */
  scheduleSave: (doc: Settings) => void;
  /** Re-applies what the page derives from the settings (theme, clock settings). */
  applySettings: (doc: Settings) => void;
}

export function createActions(deps: ActionDeps): Actions {
  const { store } = deps;
  let nextId = 1;

  function storeSettings(doc: Settings) {
    store.set({ settings: doc, slotMs: slotLengthMs(doc.mode) });
    deps.applySettings(doc);
    deps.scheduleSave(doc);
  }

  function question(title: string, text: string, okOnly: boolean, buttons?: readonly [string, string]): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      const answer = (yes: boolean) => {
        store.set({ question: null });
        resolve(yes);
      };
      store.set({ question: { title, text, okOnly, buttons, answer } });
    });
  }

  const frame: FrameActions = {
    setView(view) {
      const wanted = frameParts().viewIds.includes(view) ? view : "operate";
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

    ask(title, text, buttons) {
      return question(title, text, false, buttons);
    },

    tell(title, text) {
      return question(title, text, true).then(() => undefined);
    },

    openSettings(section) {
      store.set((s) => {
        const shown = section ?? s.settingsLast;
        return { settingsOpen: shown, settingsLast: shown };
      });
    },

    closeSettings() {
      store.set({ settingsOpen: null });
    },

    changeSettings(change) {
      storeSettings(changed(store.get().settings, change));
    },

    replaceSettings(doc) {
      storeSettings(doc);
    },
  };
  const actions: Actions = Object.assign(frame, createFeatureActions({ store, frame, bridge: deps.bridge, role: deps.role, page: () => actions }));
  return actions;
}
