// The page's road to the back end: one WebSocket to the program that served the page.
// Commands go out as {id, cmd, args} and come back as {id, ok} or {id, err, code};
// the back end pushes events as {event, payload} to every window.

import { answerError, CommandError } from "./commandError";
import { commandDeadlineMs } from "./commandManifest";
import { callListeners, reportToConsole, type Listener, type ListenerFailure } from "./listeners";

export type Args = Record<string, unknown>;
export type { Listener };

/** The parts of the browser's WebSocket the bridge uses (tests pass a fake). */
export interface SocketLike {
  readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}

export interface BridgeOptions {
  url: string;
  openSocket?: (url: string) => SocketLike;
  /** Wait before connecting again after the connection was lost. */
  reconnectDelayMs?: number;
  /** How long a call may go unanswered before it fails; by the command's mode by default. */
  deadlineMs?: (cmd: string) => number;
  /** Told of an event listener that threw; the other listeners still run. */
  onListenerFailure?: ListenerFailure;
  /** Connections in a row that may close before they open before the bridge gives up. */
  maxFailedOpens?: number;
  /** Told when a connection opens, and once when the bridge gives up. */
  onConnection?: (state: "connected" | "down") => void;
}

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Args): Promise<T>;
  /** Calls fn with each payload of the event; the returned function stops it. */
  listen<T = unknown>(event: string, fn: Listener<T>): () => void;
  close(): void;
}

const OPEN = 1;
const LOST_TEXT = "The connection to the program was lost.";
export const NOT_CONNECTED_TEXT = "This page is not connected to the program.";

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: Error) => void;
  deadline: ReturnType<typeof setTimeout> | null;
}

export function deadlineText(cmd: string, ms: number): string {
  return `The program did not answer ${cmd} within ${Math.round(ms / 1000)} s.`;
}

export function createBridge(options: BridgeOptions): Bridge {
  const openSocket = options.openSocket ?? ((url: string) => new WebSocket(url) as unknown as SocketLike);
  const reconnectDelayMs = options.reconnectDelayMs ?? 1000;
  const deadlineMs = options.deadlineMs ?? commandDeadlineMs;
  const onListenerFailure = options.onListenerFailure ?? reportToConsole;
  const maxFailedOpens = options.maxFailedOpens ?? 3;
  const onConnection = options.onConnection ?? (() => undefined);
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<Listener>>();
  // Frames written before the socket opened; sent in order on open.
  let outbox: string[] = [];
  let socket: SocketLike | null = null;
  let nextId = 1;
  let closed = false;
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  // A connection the program refuses (a token not of this launch) or that finds no program
  // closes before it opens; after a few in a row there is no point in trying again.
  let failedOpens = 0;
  let down = false;

  function connect(): SocketLike {
    const ws = openSocket(options.url);
    let opened = false;
    ws.onopen = () => {
      opened = true;
      failedOpens = 0;
      onConnection("connected");
      const frames = outbox;
      outbox = [];
      for (const frame of frames) ws.send(frame);
    };
    ws.onmessage = (ev) => handleFrame(ev.data);
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      outbox = [];
      rejectAll();
      if (!opened && ++failedOpens >= maxFailedOpens) {
        down = true;
        onConnection("down");
        return;
      }
      // Events only arrive over an open connection, so listeners need one back.
      if (!closed && listeners.size > 0) scheduleReconnect();
    };
    return ws;
  }

  function settle(id: number): Pending | undefined {
    const call = pending.get(id);
    if (!call) return undefined;
    pending.delete(id);
    if (call.deadline !== null) clearTimeout(call.deadline);
    return call;
  }

  function rejectAll() {
    for (const id of [...pending.keys()]) settle(id)!.reject(new Error(LOST_TEXT));
  }

  function scheduleReconnect() {
    if (reconnectTimer !== null) return;
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      if (!closed && !down && socket === null) socket = connect();
    }, reconnectDelayMs);
  }

  function handleFrame(data: unknown) {
    if (typeof data !== "string") return;
    let msg: Record<string, unknown>;
    try {
      msg = JSON.parse(data) as Record<string, unknown>;
    } catch {
      return;
    }
    if (msg === null || typeof msg !== "object") return;
    if (typeof msg.event === "string") {
      callListeners(msg.event, listeners.get(msg.event), msg.payload, onListenerFailure);
      return;
    }
    // An answer that comes after its deadline finds no call and is dropped.
    const call = typeof msg.id === "number" ? settle(msg.id) : undefined;
    if (!call) return;
    if ("err" in msg) call.reject(answerError(msg.err, msg.code, msg.details));
    else call.resolve(msg.ok);
  }

  function send(frame: string) {
    if (socket === null) socket = connect();
    if (socket.readyState === OPEN) socket.send(frame);
    else outbox.push(frame);
  }

  return {
    invoke<T>(cmd: string, args: Args = {}): Promise<T> {
      if (closed) return Promise.reject(new Error(LOST_TEXT));
      if (down) return Promise.reject(new Error(NOT_CONNECTED_TEXT));
      const id = nextId++;
      const ms = deadlineMs(cmd);
      return new Promise<T>((resolve, reject) => {
        const deadline = Number.isFinite(ms)
          ? setTimeout(() => settle(id)?.reject(new CommandError(deadlineText(cmd, ms), "deadline")), ms)
          : null;
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject, deadline });
        send(JSON.stringify({ id, cmd, args }));
      });
    },
    listen<T>(event: string, fn: Listener<T>): () => void {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn as Listener);
      if (socket === null && !closed && !down) socket = connect();
      return () => {
        set.delete(fn as Listener);
        if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
      };
    },
    close() {
      closed = true;
      if (reconnectTimer !== null) clearTimeout(reconnectTimer);
      const ws = socket;
      socket = null;
      ws?.close();
      rejectAll();
    },
  };
}

/** The name the back end knows this window by: "main", or "popout-<name>" for a pop-out page. */
export function windowLabel(search: string): string {
  const popout = new URLSearchParams(search).get("popout");
  return popout ? `popout-${popout}` : "main";
}

/** The bridge address for a page served by the program: the launch token rides in the fragment. */
export function bridgeUrl(location: { protocol: string; host: string; hash: string; search?: string }): string {
  const token = new URLSearchParams(location.hash.replace(/^#/, "")).get("token") ?? "";
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const label = windowLabel(location.search ?? "");
  return `${scheme}//${location.host}/bridge?token=${encodeURIComponent(token)}&label=${encodeURIComponent(label)}`;
}

export const SHELL_RELOAD_EVENT = "shell-reload";

/** Obeys the back end's request to reload the window with this label (its watchdog, when the
 *  program has no desktop window of its own to reload). */
export function followShellReload(bridge: Pick<Bridge, "listen">, label: string, reload: () => void): () => void {
  return bridge.listen<{ label?: unknown } | null>(SHELL_RELOAD_EVENT, (payload) => {
    if (payload?.label === label) reload();
  });
}

/** The page's link to the program: "refused" when the program is there but turned the page's
 *  token away, "ended" when no program answers any more. */
export type Connection = "connecting" | "connected" | "refused" | "ended";

/** Why the bridge gave up: any answer from the page's own origin means the program is there. */
export async function whyDown(probe: () => Promise<unknown>): Promise<"refused" | "ended"> {
  try {
    await probe();
    return "refused";
  } catch {
    return "ended";
  }
}

let shared: Bridge | null = null;
let connectionWatcher: (state: Connection) => void = () => undefined;

/** Tells the page of its link to the program. */
export function watchConnection(fn: (state: Connection) => void): void {
  connectionWatcher = fn;
}
let shellReloadAllowed: () => boolean = () => true;

/** Lets the page hold a shell reload back (while a transmission is on the air or armed). */
export function guardShellReload(allowed: () => boolean): void {
  shellReloadAllowed = allowed;
}

function pageBridge(): Bridge {
  if (shared === null) {
    const bridge = createBridge({
      url: bridgeUrl(window.location),
      onListenerFailure: (event, err) => {
        reportToConsole(event, err);
        const text = err instanceof Error ? err.message : String(err);
        void bridge.invoke("applog_write", { src: "ui", msg: `listener of "${event}" failed: ${text}` }).catch(() => undefined);
      },
      onConnection: (state) => {
        if (state === "connected") connectionWatcher("connected");
        else void whyDown(() => fetch("/", { method: "HEAD", cache: "no-store" })).then((why) => connectionWatcher(why));
      },
    });
    shared = bridge;
    followShellReload(shared, windowLabel(window.location.search), () => {
      if (shellReloadAllowed()) window.location.reload();
    });
  }
  return shared;
}

export function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  return pageBridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, fn: Listener<T>): () => void {
  return pageBridge().listen<T>(event, fn);
}
