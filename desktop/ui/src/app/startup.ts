// The main window's start-up: settings first (everything reads them), then the back end's facts,
// the polling timers and the event handlers, in the order the close protocol and reception need.
// Features this version does not have yet fail their commands with the code "not_built"; such a
// step is skipped quietly, with one program-log line per command.

import { errorText } from "./call";
import { isNotBuilt } from "./commandError";
import type { Actions, AppBridge, Log, SettingsPersistence, StartContext } from "./feature";
import { slotLengthMs, type NetState, type UpdateDialog } from "./frame";
import type { EventHandlers } from "./joined";
import { finishFeatures, startFeatures } from "./parts";
import { createHeartbeat, startHeartbeat } from "./screenHealth";
import type { Settings } from "./settings";
import type { UpdateInfo } from "./shellCommands";
import type { AppStore } from "./store";
import { timeSyncFields } from "../views/clock/status";

export const NET_CHECK_MS = 20_000;
export const PING_MS = 10 * 60_000;
export const UPDATE_CHECK_MS = 6 * 3600_000;

/** Runs a start-up call; a "not built" failure becomes `undefined`, logged once per
 *  command, and any other failure is handed back to the caller. */
export function createSkipper(log: Log) {
  const skipped = new Set<string>();
  return {
    skipped: (name: string) => skipped.has(name),
    async run<T>(name: string, call: () => Promise<T>): Promise<T | undefined> {
      if (skipped.has(name)) return undefined;
      try {
        return await call();
      } catch (err) {
        if (!isNotBuilt(err)) throw err;
        skipped.add(name);
        log("ui", `start-up: ${name} skipped: ${errorText(err)}`);
        return undefined;
      }
    },
  };
}

export interface StartupDeps {
  bridge: AppBridge;
  store: AppStore;
  actions: Actions;
  persistence: SettingsPersistence;
  log: Log;
  /** Sets the page's theme and low-power attributes and sends the clock settings. */
  applySettings: (doc: Settings) => void;
  handlers: EventHandlers;
  now?: () => number;
  /** The version whose release notes the operator has acknowledged. */
  whatsNewSeen?: () => string | null;
}

/** The dialog the start-up update check opens: a newer version, or the notes of this one
 *  until they are acknowledged. */
export function startUpdateDialog(answer: UpdateInfo, seen: string | null): UpdateDialog | null {
  if (answer.available && answer.latest) return { kind: "update", latest: answer.latest };
  const notes = (answer.notes ?? "").split("\n").map((l) => l.trim()).filter(Boolean);
  if (notes.length > 0 && seen !== answer.current) return { kind: "whatsnew", version: answer.current, notes };
  return null;
}

/** Starts the main window; answers the function that stops its timers and listeners. */
export async function startMainWindow(deps: StartupDeps): Promise<() => void> {
  const { bridge, store, actions, log } = deps;
  const skip = createSkipper(log);
  const stops: (() => void)[] = [];
  const every = (ms: number, fn: () => void) => {
    const timer = setInterval(fn, ms);
    stops.push(() => clearInterval(timer));
  };
  const later = (ms: number, fn: () => void) => {
    const timer = setTimeout(fn, ms);
    stops.push(() => clearTimeout(timer));
  };
  // A failure that is not a skip stays quiet unless a step says otherwise.
  const quietly = <T>(name: string, call: () => Promise<T>) => skip.run(name, call).catch(() => undefined);

  // 2. Settings.
  const doc = await deps.persistence.load();
  deps.applySettings(doc);
  store.set({
    settings: doc,
    slotMs: slotLengthMs(doc.mode),
    ready: true,
    ...(doc.input.source === "udp" && !bridge.demo ? { sourceMode: "udp" as const } : {}),
  });

  // 3. The back end's facts.
  const info = await quietly("app_info", () => bridge.appInfo());
  if (info) store.set({ info });

  // 4. In the background: the heartbeat.
  if (!bridge.demo) {
    const heartbeat = createHeartbeat({ uiAlive: () => bridge.uiAlive(), log, toast: actions.toast });
    stops.push(startHeartbeat(heartbeat.tick));
  }

  // 5. Each feature's own start: its timers, its first answers.
  const now = deps.now ?? Date.now;
  const ctx: StartContext = {
    bridge,
    store,
    actions,
    log,
    quietly,
    skipping: (name, call) => skip.run(name, call),
    skipped: skip.skipped,
    every,
    later,
    now,
  };
  await startFeatures(ctx);

  // 7. Events; the subscription declares the front end ready once its close listener exists.
  stops.push(bridge.subscribe(deps.handlers));
  if (!bridge.demo) {
    const status = await quietly("timesync_status", () => bridge.timesyncStatus());
    // Before the settings reach it the synchroniser reports off; their time-sync event follows.
    if (status?.enabled) store.set(timeSyncFields(status));
  }

  // 8. Update check, usage ping and connection check (main window only, not in the demonstration).
  if (!bridge.demo) {
    const update = async (atStart: boolean) => {
      const answer = await quietly("check_update", () => bridge.checkUpdate());
      if (!answer) return;
      const known = store.get().updateLatest;
      if (answer.available && answer.latest) store.set({ updateLatest: answer.latest });
      if (atStart) {
        const dialog = startUpdateDialog(answer, deps.whatsNewSeen?.() ?? null);
        if (dialog) store.set({ updateDialog: dialog });
      }
      if (answer.available && answer.latest && answer.latest !== known && store.get().settings.alerts.desktop_notify) {
        actions.notify("Update available", `WYR Decoder ${answer.latest} is ready to download.`);
      }
    };
    void update(true);
    every(UPDATE_CHECK_MS, () => void update(false));
    startPing(ctx);
    startNetCheck(ctx);
  }

  // 9. What the settings ask to start at once (reception).
  await finishFeatures(ctx);
  return () => {
    for (const stop of stops.splice(0)) stop();
  };
}

function startPing({ bridge, store, actions, quietly, every }: StartContext) {
  if (!store.get().settings.advanced.usage_stats) return;
  if (store.get().settings.advanced.install_id === "") {
    const id = crypto.randomUUID().toLowerCase();
    actions.changeSettings((draft) => void (draft.advanced.install_id = id));
  }
  const ping = (state: string) => {
    const s = store.get().settings;
    if (!s.advanced.usage_stats) return;
    void quietly("send_ping", () => bridge.sendPing(s.advanced.install_id, navigator.language, state));
  };
  ping("start");
  every(PING_MS, () => ping("alive"));
}

/** A connected spell starts at its first answer; a failure right after start counts as a drop. */
export function netAnswered(net: NetState, ms: number, now: number): NetState {
  return { up: true, since: net.up === true ? net.since : now, lastDrop: net.lastDrop, ms };
}

export function netFailed(net: NetState, now: number): NetState {
  return { up: false, since: null, lastDrop: net.up === false ? net.lastDrop : now, ms: null };
}

function startNetCheck({ bridge, store, skipping, every, now }: StartContext) {
  const check = async () => {
    try {
      const ms = await skipping("net_check", () => bridge.netCheck());
      if (ms === undefined) return;
      store.set({ net: netAnswered(store.get().net, ms, now()) });
    } catch {
      store.set({ net: netFailed(store.get().net, now()) });
    }
  };
  void check();
  every(NET_CHECK_MS, () => void check());
}
