// The remote page's side: the PIN login, the long poll that brings the main window's messages,
// and the operator's taps sent back as action requests. The page never talks to the radio, the
// decoder or the settings; the PC decides everything.

import type { Actions } from "../../app/feature";
import { slotLengthMs } from "../../app/frame";
import type { AppState } from "../../app/joined";
import { mirroredFields } from "../../app/parts";
import type { AppStore } from "../../app/store";
import { waterfallStore, type WaterfallStore } from "../operate/waterfallStore";
import { REMOTE_ACTIONS } from "./remoteActions";

export const TOKEN_KEY = "qv.remote.token";
export const RETRY_MS = 1500;
export const CANNOT_REACH_TEXT = "Cannot reach the PC. Is the program running and on the same network?";
export const LOGIN_FAILED_TEXT = "Could not log in.";
export const SETTINGS_ON_PC_TEXT = "Change settings on the PC.";
export const DENIED_TEXT =
  "The PC does not allow transmitting or changing the radio from the remote screen. Switch it on in Settings, Remote screen.";

export interface RemoteClientDeps {
  store: AppStore;
  actions: Actions;
  rows: WaterfallStore;
  fetch: typeof fetch;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  sleep?: (ms: number) => Promise<void>;
  /** Sets the page's theme from the settings the PC sent. */
  applyTheme?: (settings: AppState["settings"]) => void;
}

export interface RemoteClient {
  /** Sends the PIN; answers the error text to show, or null once logged in. */
  login(pin: string): Promise<string | null>;
  /** Starts remote page mode when a token is held; once per page. */
  start(): void;
}

interface PollAnswer {
  seq: number;
  gap: boolean;
  msgs: unknown[];
}

function readPoll(value: unknown): PollAnswer | null {
  if (typeof value !== "object" || value === null) return null;
  const { seq, gap, msgs } = value as Record<string, unknown>;
  if (typeof seq !== "number" || typeof gap !== "boolean" || !Array.isArray(msgs)) return null;
  return { seq, gap, msgs };
}

function readToken(storage: RemoteClientDeps["storage"]): string | null {
  try {
    return storage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

export function createRemoteClient(deps: RemoteClientDeps): RemoteClient {
  const { store, actions, rows, storage } = deps;
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((done) => setTimeout(done, ms)));
  let token = readToken(storage);
  let running = false;
  let shown = false;
  const fields = new Set<string>(mirroredFields());

  const send = (message: object) =>
    void deps
      .fetch("/api/send", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Token": token ?? "" },
        body: JSON.stringify(message),
      })
      .catch(() => undefined);
  const hello = () => send({ t: "hello" });

  function forget() {
    token = null;
    try {
      storage.removeItem(TOKEN_KEY);
    } catch {
      // A page without storage logs in again next time.
    }
    running = false;
    store.set({ remoteLink: null, remoteSignedIn: false });
  }

  function handle(message: unknown) {
    if (typeof message !== "object" || message === null) return;
    const m = message as { t?: unknown; patch?: unknown; rows?: unknown };
    if (m.t === "state" && typeof m.patch === "object" && m.patch !== null) {
      const patch = Object.fromEntries(Object.entries(m.patch).filter(([k]) => fields.has(k))) as Partial<AppState>;
      store.set(patch);
      const settings = store.get().settings;
      deps.applyTheme?.(settings);
      store.set({ slotMs: slotLengthMs(settings.mode), ...(shown ? {} : { ready: true }) });
      shown = true;
    } else if (m.t === "wf" && Array.isArray(m.rows)) {
      for (const row of m.rows as { b?: unknown; t?: unknown }[]) {
        if (Array.isArray(row?.b) && typeof row.t === "number") rows.push([row.b as number[]], row.t);
      }
    } else if (m.t === "deny") {
      actions.toast("warn", DENIED_TEXT);
    }
  }

  async function pollForever() {
    let after = 0;
    hello();
    while (running) {
      let answer: PollAnswer | null = null;
      try {
        const res = await deps.fetch(`/api/poll?after=${after}`, { headers: { "X-Token": token ?? "" } });
        if (res.status === 401) return forget();
        answer = res.ok ? readPoll(await res.json()) : null;
      } catch {
        answer = null;
      }
      if (answer === null) {
        store.set({ remoteLink: "lost" });
        await sleep(RETRY_MS);
        continue;
      }
      if (store.get().remoteLink !== "ok") {
        const wasLost = store.get().remoteLink === "lost";
        store.set({ remoteLink: "ok" });
        if (wasLost) hello();
      }
      if (answer.seq < after) {
        // A new server: its numbers start again.
        after = 0;
        hello();
        continue;
      }
      after = answer.seq;
      if (answer.gap) hello();
      for (const m of answer.msgs) handle(m);
    }
  }

  function takeOverActions() {
    const replaced = actions as unknown as Record<string, (...args: unknown[]) => unknown>;
    for (const name of REMOTE_ACTIONS) replaced[name] = (...args: unknown[]) => send({ t: "act", name, args });
    actions.changeSettings = () => actions.toast("info", SETTINGS_ON_PC_TEXT);
    actions.choosePreset = () => actions.toast("info", SETTINGS_ON_PC_TEXT);
    actions.setView = () => undefined;
  }
  let actionsTaken = false;

  return {
    async login(pin) {
      let res: Response;
      try {
        res = await deps.fetch("/api/login", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ pin: pin.trim() }),
        });
      } catch {
        return CANNOT_REACH_TEXT;
      }
      const body = (await res.json().catch(() => null)) as { token?: unknown; error?: unknown } | null;
      if (!res.ok || typeof body?.token !== "string") return typeof body?.error === "string" ? body.error : LOGIN_FAILED_TEXT;
      token = body.token;
      try {
        storage.setItem(TOKEN_KEY, token);
      } catch {
        // Kept in memory for this page.
      }
      this.start();
      return null;
    },
    start() {
      if (token === null || running) return;
      running = true;
      if (!actionsTaken) takeOverActions();
      actionsTaken = true;
      store.set({ remoteSignedIn: true });
      void pollForever();
    },
  };
}

let pageClient: RemoteClient | null = null;

/** The remote page's one client, made with the browser's fetch and storage; it polls at once
 *  when the browser still holds a token from an earlier login. */
export function startRemotePage(store: AppStore, actions: Actions, applyTheme: (settings: AppState["settings"]) => void): RemoteClient {
  pageClient ??= createRemoteClient({
    store,
    actions,
    rows: waterfallStore,
    fetch: (input, init) => window.fetch(input, init),
    storage: window.localStorage,
    applyTheme,
  });
  pageClient.start();
  return pageClient;
}

export function remoteClient(): RemoteClient {
  if (!pageClient) throw new Error("remoteClient outside the remote page");
  return pageClient;
}
