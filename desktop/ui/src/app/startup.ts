// The main window's start-up: settings first (everything reads them), then the back end's facts,
// the polling timers and the event handlers, in the order the close protocol and reception need.
// Features this version does not have yet fail their commands with the code "not_built"; such a
// step is skipped quietly, with one program-log line per command.

import type { Actions } from "./actions";
import { isNotBuilt } from "./commandError";
import { errorText, type AppBridge, type SharedLogInfo, type UpdateInfo, type WorkedEntry } from "./commands";
import type { EventHandlers } from "./events";
import { createHeartbeat, startHeartbeat, type Log } from "./screenHealth";
import type { Settings } from "./settings";
import type { SettingsPersistence } from "./settingsPersistence";
import type { AppStore, UpdateDialog } from "./store";
import { slotLengthMs } from "./store";

export const CLUSTER_POLL_MS = 3000;
export const SOLAR_MS = 30 * 60_000;
export const NET_CHECK_MS = 20_000;
export const PING_MS = 10 * 60_000;
export const UPDATE_CHECK_MS = 6 * 3600_000;
export const CLUSTER_RECONNECT_MS = 2 * 60_000;
const SPOTS_KEPT = 400;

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

  // 4. In the background: the heartbeat and the shared QSO log.
  if (!bridge.demo) {
    const heartbeat = createHeartbeat({ uiAlive: () => bridge.uiAlive(), log, toast: actions.toast });
    stops.push(startHeartbeat(heartbeat.tick));
  }
  void checkSharedLog(deps, quietly);

  // 5. Timers.
  let polling = false;
  let lastSpot = 0;
  const pollCluster = async () => {
    if (polling || skip.skipped("cluster_poll")) return;
    polling = true;
    try {
      const answer = await quietly("cluster_poll", () => bridge.clusterPoll(lastSpot));
      if (answer) mergeSpots(store, answer.spots, answer.status, (seq) => (lastSpot = Math.max(lastSpot, seq)));
    } finally {
      polling = false;
    }
  };
  every(CLUSTER_POLL_MS, () => void pollCluster());
  const solar = async () => {
    const answer = await quietly("svc_solar", () => bridge.svcSolar());
    if (answer) store.set({ solar: answer });
  };
  void solar();
  every(SOLAR_MS, () => void solar());
  connectClusterNodes(deps, quietly, later, every);

  // 6. Audio devices.
  const devices = await quietly("list_audio_devices", () => bridge.listAudio());
  if (devices) store.set({ devices });

  // 7. Events; the subscription declares the front end ready once its close listener exists.
  stops.push(bridge.subscribe(deps.handlers));
  if (!bridge.demo) {
    const status = await quietly("timesync_status", () => bridge.timesyncStatus());
    if (status && store.get().settings.clock.sync) store.set({ timeSync: status });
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
    startPing(deps, quietly, every);
    startNetCheck(deps, skip, every);
  }
  return () => {
    for (const stop of stops.splice(0)) stop();
  };
}

type Quietly = <T>(name: string, call: () => Promise<T>) => Promise<T | undefined>;

async function checkSharedLog(deps: StartupDeps, quietly: Quietly) {
  const { bridge, store, actions } = deps;
  const shared: SharedLogInfo | undefined = await quietly("qso_shared_info", () => bridge.qsoSharedInfo());
  if (shared?.problem) {
    actions.toast("warn", `The shared WYR log could not be opened (${shared.problem}). This program is using its own log for now.`);
  } else if (shared?.mismatch) {
    const yes = await actions.ask("Shared log", `A WYR log was found at ${shared.path}. Use it from now on?`);
    if (yes) await quietly("qso_shared_accept", () => bridge.qsoSharedAccept());
  }
  const summary: WorkedEntry[] | undefined = await quietly("qso_worked_summary", () => bridge.qsoWorkedSummary());
  if (summary) mergeWorked(store, summary);
  if (store.get().settings.reporting.sync_path === "") {
    const found = await quietly("find_dashboard_log", () => bridge.findDashboardLog());
    if (found) actions.changeSettings((draft) => void (draft.reporting.sync_path = found));
  }
}

/** Worked-before from the log's summary entries [call, band, grid, time ms]: the later time per
 *  call and per base call, and the 4-character grids. */
export function mergeWorked(store: AppStore, entries: WorkedEntry[]) {
  const worked = { ...store.get().worked };
  const workedGrids = { ...store.get().workedGrids };
  const later = (key: string, t: number) => {
    if (key && !(worked[key] >= t)) worked[key] = t;
  };
  for (const [call, , grid, t] of entries) {
    const upper = call.toUpperCase();
    later(upper, t);
    later(baseCall(upper), t);
    const g4 = grid.slice(0, 4).toUpperCase();
    if (g4.length === 4 && !(workedGrids[g4] >= t)) workedGrids[g4] = t;
  }
  store.set({ worked, workedGrids });
}

/** The call without portable prefixes and suffixes: the longest part of a slashed call. */
export function baseCall(call: string): string {
  return call.split("/").reduce((a, b) => (b.length > a.length ? b : a), "");
}

function mergeSpots(
  store: AppStore,
  spots: Record<string, unknown>[],
  status: Record<string, string>,
  seen: (seq: number) => void,
) {
  const s = store.get();
  const newest = spots
    .filter((spot) => typeof spot.seq === "number")
    .sort((a, b) => (b.seq as number) - (a.seq as number));
  for (const spot of newest) seen(spot.seq as number);
  const changes: Partial<typeof s> = {};
  if (newest.length > 0) changes.clusterSpots = [...(newest as typeof s.clusterSpots), ...s.clusterSpots].slice(0, SPOTS_KEPT);
  if (JSON.stringify(status) !== JSON.stringify(s.clusterStatus)) changes.clusterStatus = status;
  if (Object.keys(changes).length > 0) store.set(changes);
}

const LOST_NODE = /^(Connection closed by the cluster after|Connection lost|disconnected)/;

function splitNode(node: string): [string, number] {
  const at = node.lastIndexOf(":");
  return at > 0 ? [node.slice(0, at), Number(node.slice(at + 1)) || 23] : [node, 23];
}

function connectClusterNodes(
  deps: StartupDeps,
  quietly: Quietly,
  later: (ms: number, fn: () => void) => void,
  every: (ms: number, fn: () => void) => void,
) {
  const { bridge, store } = deps;
  const call = () => store.get().settings.station.call.trim();
  const nodes = store.get().settings.services.cluster_auto_hosts;
  if (call() === "") return;
  nodes.forEach((node, i) => {
    later(3000 + 1200 * i, () => {
      const [host, port] = splitNode(node);
      void quietly("cluster_connect", () => bridge.clusterConnect(host, port, call()));
    });
  });
  every(CLUSTER_RECONNECT_MS, () => {
    if (call() === "") return;
    const status = store.get().clusterStatus;
    const lost = store.get().settings.services.cluster_auto_hosts.find((n) => LOST_NODE.test(status[n] ?? ""));
    if (!lost) return;
    const [host, port] = splitNode(lost);
    void quietly("cluster_connect", () => bridge.clusterConnect(host, port, call()));
  });
}

function startPing(deps: StartupDeps, quietly: Quietly, every: (ms: number, fn: () => void) => void) {
  const { bridge, store, actions } = deps;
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

function startNetCheck(
  deps: StartupDeps,
  skip: ReturnType<typeof createSkipper>,
  every: (ms: number, fn: () => void) => void,
) {
  const { bridge, store } = deps;
  const now = deps.now ?? Date.now;
  const check = async () => {
    try {
      const ms = await skip.run("net_check", () => bridge.netCheck());
      if (ms === undefined) return;
      const net = store.get().net;
      store.set({ net: { ms, downSinceMs: null, backSinceMs: net.downSinceMs !== null ? now() : net.backSinceMs } });
    } catch {
      const net = store.get().net;
      store.set({ net: { ...net, ms: null, downSinceMs: net.downSinceMs ?? now() } });
    }
  };
  void check();
  every(NET_CHECK_MS, () => void check());
}
