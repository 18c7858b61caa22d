// The main window's side of the remote screen: the server follows the settings, the browsers'
// activity is asked every 2 s, the mirrored state goes to them as patches once one said hello,
// with every secret blanked, the waterfall rows follow, and their requests are carried out or
// refused.

import { errorText } from "../../app/call";
import type { Actions, AppBridge } from "../../app/feature";
import type { AppState } from "../../app/joined";
import { PATCH_DELAY_MS } from "../../app/mirror";
import { mirroredFields } from "../../app/parts";
import { blankFields } from "../../app/settings";
import type { AppStore } from "../../app/store";
import type { WaterfallRow, WaterfallStore } from "../operate/waterfallStore";
import { readRemoteRequest } from "./remoteActions";
import { REMOTE_OFF } from "./remoteView";

export const SERVER_DELAY_MS = 800;
export const ACTIVE_POLL_MS = 2000;
/** The rows a browser gets with its hello: 40 s of waterfall. */
export const HELLO_ROWS = 200;

export interface RemoteControlDeps {
  store: AppStore;
  actions: Actions;
  bridge: Pick<AppBridge, "remoteStart" | "remoteStop" | "remoteActive" | "remotePush" | "listen">;
  rows: WaterfallStore;
}

/** The server's key: what a restart depends on. `allow_tx` is not part of it, so switching it
 *  logs nobody out. */
export function serverKey(remote: AppState["settings"]["remote"]): string {
  return remote.enabled ? `${remote.port}|${remote.pin}` : "";
}

/** The settings as a browser may see them: every key the key table keeps from the remote screen is blank. */
export function remoteSettings(settings: AppState["settings"]): AppState["settings"] {
  return blankFields(settings, (rule) => rule.remoteScreen);
}

function rowsMessage(rows: readonly WaterfallRow[]): string {
  return JSON.stringify({ t: "wf", rows: rows.map((r) => ({ b: Array.from(r.bins), t: r.t_ms })) });
}

/** Starts the control in the main window, before or after its store is ready; answers the
 *  function that ends it. */
export function startRemoteControl({ store, actions, bridge, rows }: RemoteControlDeps): () => void {
  // The server: one change at a time, in the order of the settings.
  let lastKey = "";
  let serverTimer: ReturnType<typeof setTimeout> | null = null;
  let serverWork: Promise<void> = Promise.resolve();
  const applyServer = async (remote: AppState["settings"]["remote"]) => {
    const key = serverKey(remote);
    if (key === lastKey) return;
    lastKey = key;
    if (key === "") {
      await bridge.remoteStop().catch(() => undefined);
      store.set({ remoteStatus: REMOTE_OFF });
      return;
    }
    try {
      const addr = await bridge.remoteStart(remote.port, remote.pin);
      store.set({ remoteStatus: { on: true, addr, error: "" } });
    } catch (e) {
      store.set({ remoteStatus: { on: false, addr: "", error: errorText(e) } });
    }
  };
  // The settings of the moment it runs: a later change has its own turn.
  const runServer = () => {
    const remote = store.get().settings.remote;
    serverWork = serverWork.then(() => applyServer(remote));
  };
  const scheduleServer = () => {
    if (serverTimer !== null) clearTimeout(serverTimer);
    serverTimer = setTimeout(() => {
      serverTimer = null;
      runServer();
    }, SERVER_DELAY_MS);
  };

  // Whether a browser looks: pushes go out only then.
  let active = false;
  const activity = setInterval(() => {
    bridge.remoteActive().then(
      (on) => void (active = on === true),
      () => void (active = false),
    );
  }, ACTIVE_POLL_MS);
  const push = (text: string) => void bridge.remotePush(text).catch(() => undefined);

  // The patches: per field the value last built, whether or not a browser received it.
  let helloHeard = false;
  let patchTimer: ReturnType<typeof setTimeout> | null = null;
  const sent = new Map<keyof AppState, unknown>();
  const pushPatch = (full: boolean) => {
    const state = store.get();
    const patch: Record<string, unknown> = {};
    for (const f of mirroredFields()) {
      if (!full && sent.get(f) === state[f]) continue;
      sent.set(f, state[f]);
      patch[f] = f === "settings" ? remoteSettings(state.settings) : state[f];
    }
    if (active && Object.keys(patch).length > 0) push(JSON.stringify({ t: "state", patch }));
  };

  const stopStore = store.subscribe((state, previous) => {
    if (state.ready && (state.settings.remote !== previous.settings.remote || !previous.ready)) scheduleServer();
    if (!helloHeard || patchTimer !== null) return;
    patchTimer = setTimeout(() => {
      patchTimer = null;
      pushPatch(false);
    }, PATCH_DELAY_MS);
  });
  const stopRows = rows.subscribe((added) => {
    if (active) push(rowsMessage(added));
  });

  const stopListening = bridge.listen("remote-in", (payload) => {
    const request = readRemoteRequest(payload, store.get().settings.remote.allow_tx);
    if (request.kind === "hello") {
      helloHeard = true;
      active = true;
      pushPatch(true);
      const recent = rows.history().slice(-HELLO_ROWS);
      if (recent.length > 0) push(rowsMessage(recent));
    } else if (request.kind === "deny") {
      push(JSON.stringify({ t: "deny", name: request.name }));
    } else if (request.kind === "run") {
      const action = (actions as unknown as Record<string, (...args: unknown[]) => unknown>)[request.name];
      try {
        void action(...request.args);
      } catch {
        // A request that fails leaves the main window as it was, as a failed click would.
      }
    }
  });

  if (store.get().ready) runServer();
  return () => {
    stopStore();
    stopRows();
    stopListening();
    clearInterval(activity);
    if (serverTimer !== null) clearTimeout(serverTimer);
    if (patchTimer !== null) clearTimeout(patchTimer);
  };
}
