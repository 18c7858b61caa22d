// Keeping the page alive and observable: the heartbeat that also learns of watchdog restarts,
// the close confirmation, the guarded self-reload, the blank-screen check and the page's own
// lines in the program log.

import type { Actions, Log } from "./feature";
import type { Commands, Settings } from "./joined";
import { transmitBusy } from "../views/transmit/slice";
import type { AppStore } from "./store";

export const HEARTBEAT_MS = 10_000;
export const QUIT_SAVE_WAIT_MS = 150;
export const RELOADS_KEY = "wyr-reloads";
const RELOAD_WINDOW_MS = 120_000;
const RELOADS_ALLOWED = 3;
export const BLANK_CHECK_MS = 5000;
const BLANK_MISSES = 3;
const ERROR_LINES_PER_MINUTE = 20;

export const RESTARTED_TEXT = "The screen stopped responding and was restarted. Your settings and log are safe.";
export const RESTARTED_EARLIER_TEXT =
  "The screen stopped responding earlier and was restarted. Your settings and log are safe.";

/** One heartbeat: `tick` asks the back end and reacts to its restart count. */
export function createHeartbeat(deps: { uiAlive: () => Promise<number>; log: Log; toast: Actions["toast"] }) {
  let last = -1;
  return {
    async tick(): Promise<void> {
      let count: number;
      try {
        count = await deps.uiAlive();
      } catch {
        return;
      }
      if (typeof count !== "number") return;
      if (count > Math.max(last, 0)) deps.log("ui", `the screen was restarted by the watchdog (restart number ${count})`);
      if (last >= 0 && count > last) deps.toast("warn", RESTARTED_TEXT);
      if (last < 0 && count > 0) deps.toast("warn", RESTARTED_EARLIER_TEXT);
      last = count;
    },
  };
}

/** Ticks at once and then every 10 s; the answer stops it. */
export function startHeartbeat(tick: () => Promise<void>): () => void {
  void tick();
  const timer = setInterval(() => void tick(), HEARTBEAT_MS);
  return () => clearInterval(timer);
}

export type StorageLike = Pick<Storage, "getItem" | "setItem">;

export interface ReloadDeps {
  storage: StorageLike;
  now: () => number;
  reload: () => void;
  /** A transmission on the air or armed holds every reload back. */
  busy: () => boolean;
}

/** The one road of every self-reload: at most three within 2 minutes per window. */
export function guardedReload(deps: ReloadDeps): boolean {
  if (deps.busy()) return false;
  const now = deps.now();
  try {
    const parsed: unknown = JSON.parse(deps.storage.getItem(RELOADS_KEY) ?? "[]");
    const recent = (Array.isArray(parsed) ? parsed : []).filter(
      (t): t is number => typeof t === "number" && now - t < RELOAD_WINDOW_MS,
    );
    if (recent.length >= RELOADS_ALLOWED) return false;
    deps.storage.setItem(RELOADS_KEY, JSON.stringify([...recent, now]));
  } catch {
    // Without the history the reload still happens: a stuck page is worse than one reload too many.
  }
  deps.reload();
  return true;
}

/** The main window's heartbeat and shell reloads are held back while transmitting or armed. */
export function reloadAllowed(store: AppStore): boolean {
  return !transmitBusy(store.get());
}

export interface CloseDeps {
  store: AppStore;
  commands: Pick<Commands, "closeDialogState" | "quitApp">;
  /** Saves the document at once (the settings persistence's saveNow). */
  save: (doc: Settings) => Promise<void>;
  /** Closes the window from the page when the back end does not quit. */
  closeWindow: () => void;
}

export function closeQuestionText(transmitting: boolean): string {
  return (
    "Are you sure you want to close WYR Decoder? This will stop receiving" +
    (transmitting ? " and cut the transmission you are sending" : "") +
    " and end your current session."
  );
}

/** The close confirmation's three answers. The "close-requested" listener itself (events.ts)
 *  has already told the back end that the dialog is open. */
export function createCloseConfirmation(deps: CloseDeps) {
  return {
    requested() {
      deps.store.set({ closeConfirm: true });
    },
    no() {
      deps.store.set({ closeConfirm: false });
      deps.commands.closeDialogState(false).catch(() => undefined);
    },
    async yes(): Promise<void> {
      const saved = deps.save(deps.store.get().settings).catch(() => undefined);
      await Promise.race([saved, new Promise((done) => setTimeout(done, QUIT_SAVE_WAIT_MS))]);
      try {
        await deps.commands.quitApp();
      } catch {
        deps.closeWindow();
      }
    },
  };
}

/** Reloads a page whose root has stayed empty for three checks in a row. */
export function startBlankCheck(root: () => Element | null, reload: () => boolean): () => void {
  let misses = 0;
  const timer = setInterval(() => {
    const el = root();
    misses = el !== null && el.childElementCount === 0 ? misses + 1 : 0;
    if (misses >= BLANK_MISSES) {
      misses = 0;
      reload();
    }
  }, BLANK_CHECK_MS);
  return () => clearInterval(timer);
}

/** The program-log writer of the page: "error" lines at most 20 within any minute. */
export function createPageLog(write: Log, now: () => number): Log {
  const errorTimes: number[] = [];
  return (tag, text) => {
    if (tag === "error") {
      const t = now();
      while (errorTimes.length > 0 && t - errorTimes[0] >= 60_000) errorTimes.shift();
      if (errorTimes.length >= ERROR_LINES_PER_MINUTE) return;
      errorTimes.push(t);
    }
    write(tag, text);
  };
}

const orUnknown = (v: string | number | null | undefined) => (v === undefined || v === null || v === 0 ? "?" : String(v));

/** The page's diagnostic lines: the load line, script errors, rejections, visibility. */
export function installPageDiagnostics(log: Log, mainWindow: boolean): void {
  window.addEventListener("error", (ev) => {
    const file = (ev.filename ?? "").split("/").pop() ?? "";
    log("error", `${ev.message || "script error"} at ${file}:${ev.lineno}:${ev.colno}`);
  });
  window.addEventListener("unhandledrejection", (ev) => {
    const reason = ev.reason instanceof Error ? ev.reason.message : String(ev.reason);
    console.error("WYR unhandled rejection", ev.reason);
    log("error", `unhandled rejection: ${reason}`);
  });
  // The web view sometimes leaves a restored window unpainted; a transform forces a repaint.
  const nudge = () => {
    document.body.style.transform = "translateZ(0)";
    requestAnimationFrame(() => requestAnimationFrame(() => (document.body.style.transform = "")));
  };
  window.addEventListener("focus", nudge);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState !== "hidden") nudge();
    if (mainWindow) log("ui", `window ${document.visibilityState}`);
  });
  if (!mainWindow) return;
  document.addEventListener("freeze", () => log("ui", "page frozen by the system"));
  document.addEventListener("resume", () => log("ui", "page resumed"));
  window.addEventListener("pagehide", () => log("ui", "page closing or reloading"));
  let type = "unknown";
  try {
    const entry = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
    if (entry?.type) type = entry.type;
  } catch {
    // "unknown" stands.
  }
  const memory = (navigator as { deviceMemory?: number }).deviceMemory;
  log(
    "ui",
    `page loaded (${type}), ${window.innerWidth}x${window.innerHeight} at ${window.devicePixelRatio}x, ` +
      `${orUnknown(navigator.hardwareConcurrency)} threads, ${orUnknown(memory)} GB`,
  );
}

/** The window health line every 30 s (first after 5 s) with the page's own counts. */
export function startHealthLine(log: Log, store: AppStore): () => void {
  let updates = 0;
  let frames = 0;
  let lastUpdates = 0;
  let lastFrames = 0;
  const stopCount = store.subscribe(() => updates++);
  let raf = requestAnimationFrame(function frame() {
    frames++;
    raf = requestAnimationFrame(frame);
  });
  const perSecond = setInterval(() => {
    lastUpdates = updates;
    lastFrames = frames;
    updates = 0;
    frames = 0;
  }, 1000);
  const write = () => {
    const heap = (performance as { memory?: { usedJSHeapSize: number; totalJSHeapSize: number } }).memory;
    const mb = (n: number | undefined) => (n === undefined ? "?" : String(Math.round(n / 1e6)));
    const canvases = [...document.querySelectorAll("canvas")];
    const canvasMb = canvases.reduce((sum, c) => sum + c.width * c.height * 4, 0) / 1e6;
    const s = store.get();
    log(
      "health",
      `mem ${mb(heap?.usedJSHeapSize)}/${mb(heap?.totalJSHeapSize)} MB, ${document.getElementsByTagName("*").length} elements, ` +
        `${canvases.length} canvases ${canvasMb.toFixed(1)} MB, decodes ${s.decodes.length}, heard ${Object.keys(s.heard).length}, ` +
        `spots ${s.clusterSpots.length}, ${lastUpdates} updates/s, ${lastFrames} frames/s`,
    );
  };
  const first = setTimeout(() => {
    write();
    every = setInterval(write, 30_000);
  }, 5000);
  let every: ReturnType<typeof setInterval> | null = null;
  return () => {
    stopCount();
    cancelAnimationFrame(raf);
    clearInterval(perSecond);
    clearTimeout(first);
    if (every !== null) clearInterval(every);
  };
}
