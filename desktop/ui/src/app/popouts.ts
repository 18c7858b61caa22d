// Opening panels in windows of their own, and saving and restoring where the windows stand.
// The program's window side answers the window requests; in a plain browser (or headless)
// a browser window takes the place of a desktop window.

import { createInvoke, errorText, type Transport } from "./call";
import type { ToastKind } from "./frame";
import type { AppStore } from "./store";

export const POPOUTS = {
  roster: { title: "Call Roster", width: 760, height: 700 },
  // A panel that is no view says here what it will hold.
  activity: { title: "Band Activity", width: 900, height: 700 },
  map: { title: "Live Map", width: 1100, height: 700 },
  worked: { title: "Worked Map", width: 1100, height: 700, later: "The worked map will show the countries and grids in your log" },
  log: { title: "Log", width: 960, height: 680 },
  awards: { title: "Awards", width: 1000, height: 680 },
  spots: { title: "DX Cluster", width: 1100, height: 700 },
  propagation: { title: "Propagation Map", width: 1100, height: 700 },
  contest: { title: "Contest", width: 1120, height: 780 },
} as const;
export type PopoutName = keyof typeof POPOUTS;

export function isPopoutName(name: string | null): name is PopoutName {
  return name !== null && Object.prototype.hasOwnProperty.call(POPOUTS, name);
}

export const HEADLESS_TEXT = "No desktop windows in headless mode.";
export const BLOCKED_TEXT = "The browser blocked the pop-up window.";
export const LAYOUT_KEY = "qv.layout";
export const LAYOUT_AUTO_KEY = "qv.layoutAuto";
export const WATERFALL_HEIGHT_KEY = "qv.wfHeight";
const MIN_W = 420;
const MIN_H = 300;

export interface Place {
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface WindowGeometry extends Place {
  label: string;
  max: boolean;
}
export interface SavedLayout {
  main: (Place & { max: boolean }) | null;
  view: string;
  wfH: number | null;
  popouts: Record<string, Place>;
}

export interface PopoutDeps {
  transport: Transport;
  demo: boolean;
  // Spelled out rather than taken from the page's actions and log, whose types name the pop-outs.
  actions: { toast(kind: ToastKind, text: string): void };
  log: (tag: string, text: string) => void;
  /** window.open of the page. */
  openBrowserWindow: (url: string, name: string, features: string) => unknown;
  /** The page's path, where a pop-out's address starts. */
  pagePath: string;
  /** The page's fragment with the launch token, which a browser window needs to connect. */
  pageHash: string;
  storage: Pick<Storage, "getItem" | "setItem">;
  store: AppStore;
  /** The views a restored layout may show. */
  viewIds: readonly string[];
}

export function popoutLabel(name: PopoutName): string {
  return `popout-${name}`;
}

export function createPopouts(deps: PopoutDeps) {
  const shell = createInvoke(deps.transport);

  function openInBrowser(name: PopoutName, url: string, place?: Place) {
    const p = POPOUTS[name];
    const w = Math.max(MIN_W, place?.w ?? p.width);
    const h = Math.max(MIN_H, place?.h ?? p.height);
    const at = place ? `,left=${place.x},top=${place.y}` : "";
    const opened = deps.openBrowserWindow(url, popoutLabel(name), `popup,width=${w},height=${h}${at}`);
    if (!opened) deps.actions.toast("error", BLOCKED_TEXT);
    else deps.log("ui", `pop-out ${name} opened`);
  }

  async function open(name: PopoutName, place?: Place): Promise<void> {
    const p = POPOUTS[name];
    const url = `${deps.pagePath}?popout=${name}`;
    if (deps.demo) return openInBrowser(name, url, place);
    try {
      await shell("window_open", {
        label: popoutLabel(name),
        url,
        title: `${p.title} - WYR Decoder`,
        width: Math.max(MIN_W, place?.w ?? p.width),
        height: Math.max(MIN_H, place?.h ?? p.height),
        ...(place ? { x: place.x, y: place.y } : {}),
      });
      deps.log("ui", `pop-out ${name} opened`);
    } catch (err) {
      const text = errorText(err);
      if (text === HEADLESS_TEXT) openInBrowser(name, url + deps.pageHash, place);
      else deps.actions.toast("error", `Could not open the window: ${text}`);
    }
  }

  /** Answers the number of pop-outs saved, or null when nothing was saved. */
  async function saveLayout(): Promise<number | null> {
    let windows: WindowGeometry[];
    try {
      windows = await shell("window_geometry");
    } catch (err) {
      deps.actions.toast("error", `Could not read the window positions: ${errorText(err)}`);
      return null;
    }
    const main = windows.find((w) => w.label === "main");
    const popouts: Record<string, Place> = {};
    for (const w of windows) {
      const name = w.label.startsWith("popout-") ? w.label.slice("popout-".length) : null;
      if (isPopoutName(name)) popouts[name] = { x: w.x, y: w.y, w: w.w, h: w.h };
    }
    const wf = Number(deps.storage.getItem(WATERFALL_HEIGHT_KEY));
    const layout: SavedLayout = {
      main: main ? { x: main.x, y: main.y, w: main.w, h: main.h, max: main.max } : null,
      view: deps.store.get().view,
      wfH: Number.isFinite(wf) && wf > 0 ? wf : null,
      popouts,
    };
    try {
      deps.storage.setItem(LAYOUT_KEY, JSON.stringify(layout));
    } catch {
      deps.actions.toast("error", "Could not save the layout.");
      return null;
    }
    return Object.keys(popouts).length;
  }

  function savedLayout(): SavedLayout | null {
    try {
      const parsed: unknown = JSON.parse(deps.storage.getItem(LAYOUT_KEY) ?? "null");
      return parsed && typeof parsed === "object" ? (parsed as SavedLayout) : null;
    } catch {
      return null;
    }
  }

  /** Answers false when no layout is saved. */
  async function restoreLayout(): Promise<boolean> {
    const layout = savedLayout();
    if (!layout) return false;
    if (layout.wfH !== null && layout.wfH !== undefined) deps.storage.setItem(WATERFALL_HEIGHT_KEY, String(layout.wfH));
    if (deps.viewIds.includes(layout.view)) deps.store.set({ view: layout.view });
    const monitors = await shell("monitors").catch(() => [] as Place[]);
    if (layout.main && onMonitor(layout.main, monitors)) {
      const { x, y, w, h, max } = layout.main;
      // Un-maximised first, so the saved size applies, then maximised again when it was.
      await shell("window_set_geometry", { label: "main", x, y, w, h, max: false }).catch(() => undefined);
      if (max) await shell("window_set_geometry", { label: "main", x, y, w, h, max: true }).catch(() => undefined);
    }
    for (const [name, place] of Object.entries(layout.popouts ?? {})) {
      if (isPopoutName(name)) await open(name, onMonitor(place, monitors) ? place : undefined);
    }
    return true;
  }

  return { open, saveLayout, restoreLayout, savedLayout };
}

/** A place counts as on a monitor when the point 80 px right of and 30 px below its corner is. */
export function onMonitor(place: Place, monitors: Place[]): boolean {
  const px = place.x + 80;
  const py = place.y + 30;
  return monitors.some((m) => px >= m.x && px < m.x + m.w && py >= m.y && py < m.y + m.h);
}

export function layoutSavedText(popouts: number): string {
  return popouts > 0 ? `Layout saved with ${popouts} pop-out window${popouts > 1 ? "s" : ""}.` : "Layout saved.";
}
export const NO_LAYOUT_TEXT = "No saved layout yet. Arrange your windows, then choose Save layout.";
