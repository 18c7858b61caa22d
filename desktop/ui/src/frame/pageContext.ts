// The page's parts for every component below the frame. Declared here, not in page.ts that builds
// them, since page.ts reads the registry and the features' components import this.
import { createContext, useContext } from "react";
import type { Actions, AppBridge, FrameParts, Log, SettingsPersistence } from "../app/feature";
import type { PopoutName, createPopouts } from "../app/popouts";
import type { createCloseConfirmation } from "../app/screenHealth";
import { useStore } from "../app/store";
import type { AppState, AppStore } from "../app/store";

export interface PageKind {
  /** The panel of a pop-out window, or null for the main window. */
  popout: PopoutName | null;
  /** The remote-screen page the program's remote server hands out. */
  remote: boolean;
  demo: boolean;
}

export interface Page {
  kind: PageKind;
  bridge: AppBridge;
  store: AppStore;
  actions: Actions;
  log: Log;
  persistence: SettingsPersistence;
  close: ReturnType<typeof createCloseConfirmation>;
  popouts: ReturnType<typeof createPopouts>;
  /** The features' views, panels and strip widgets, for the frame. */
  parts: FrameParts;
  /** Reloads through the guard; false when it held the reload back. */
  reload: () => boolean;
}

export const PageContext = createContext<Page | null>(null);

export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error("usePage outside the frame");
  return page;
}

/** One part of the page's store; the component re-renders when it changes. */
export function useApp<T>(select: (state: AppState) => T): T {
  return useStore(usePage().store, select);
}
