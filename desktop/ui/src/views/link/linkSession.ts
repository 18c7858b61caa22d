// The link view's running link: starting and stopping it around the FT8/FT4 decoder, following its
// four events, and the operator's commands. It outlives the view, so the log and the heard list
// are still there when the page is opened again.

import { errorText } from "../../app/call";
import type { AppBridge } from "../../app/feature";
import type { AppState } from "../../app/joined";
import { createStore, type Store } from "../../app/store";
import { buildStartOpts, saveLinkOptions, loadLinkOptions, type LinkOptions, type OptionsStorage } from "./linkOptions";
import { addLine, initialLinkState, levelChanged, linkUiEvent, statusChanged, sysLine, txChanged, type LinkViewState } from "./linkState";
import type { LinkCmd } from "./commands";
import { toBase64 } from "./picture";

export interface LinkDeps {
  bridge: Pick<AppBridge, "linkStart" | "linkStop" | "linkCmd" | "listen">;
  app: { get(): Pick<AppState, "settings" | "rx"> };
  reception: { stop(): Promise<void>; start(): Promise<void> };
  storage: OptionsStorage | null;
  /** The address a received JPEG is shown from. */
  pictureUrl(b64: string): string;
}

export interface OutgoingPicture {
  bytes: Uint8Array;
  url: string;
  width: number;
  height: number;
  quality: number;
  caption: string;
}

export interface LinkSession {
  state: Store<LinkViewState>;
  options: Store<LinkOptions>;
  setOptions(change: Partial<LinkOptions>): void;
  start(): Promise<void>;
  stop(): Promise<void>;
  /** The page is left: a running link is stopped. */
  leave(): Promise<void>;
  cq(): void;
  call(call: string): void;
  say(text: string): void;
  sendPicture(picture: OutgoingPicture): void;
  disconnect(): void;
  haltTx(): void;
  clearError(): void;
}

/**
 * Which link's events the view follows. Each start of the back end numbers its link ("run" in
 * every payload), so that a link thread left behind by a start that timed out cannot change a
 * newer link's view: the number `link_start` answers, when it answers one, else the newest seen.
 */
export function createRunFilter() {
  let current: number | null = null;
  let newest = -Infinity;
  const runOf = (p: unknown) => (typeof p === "object" && p !== null && typeof (p as { run?: unknown }).run === "number" ? (p as { run: number }).run : null);
  return {
    starting() {
      current = null;
    },
    started(answer: unknown) {
      current = typeof answer === "number" ? answer : null;
    },
    accepts(p: unknown): boolean {
      const run = runOf(p);
      if (run === null) return true;
      if (current !== null) return run === current;
      if (run < newest) return false;
      newest = run;
      return true;
    },
  };
}

export const STARTED_LINE = "WYR-Link started. The FT8/FT4 decoder is stopped while this page is in use.";

export function createLinkSession(deps: LinkDeps): LinkSession {
  const state = createStore(initialLinkState());
  const options = createStore(loadLinkOptions(deps.storage));
  let unsubscribe: (() => void)[] = [];
  const runs = createRunFilter();
  // Whether the decoder ran before this link took the sound card.
  let decoderWasRunning = false;

  function dropSubscriptions() {
    for (const off of unsubscribe) off();
    unsubscribe = [];
  }

  function subscribe() {
    dropSubscriptions();
    const { bridge } = deps;
    const ours =
      (fn: (p: unknown) => void) =>
      (p: unknown): void => {
        if (runs.accepts(p)) fn(p);
      };
    unsubscribe = [
      bridge.listen("link-ui", ours((p) => state.set((s) => linkUiEvent(s, p, deps.pictureUrl)))),
      bridge.listen("link-status", ours((p) => state.set(statusChanged(p)))),
      bridge.listen("link-level", ours((p) => state.set(levelChanged(p)))),
      bridge.listen("link-tx", ours((p) => state.set(txChanged(p)))),
    ];
  }

  async function restartDecoder() {
    if (!decoderWasRunning) return;
    decoderWasRunning = false;
    await deps.reception.start().catch(() => undefined);
  }

  function send(cmd: LinkCmd) {
    deps.bridge.linkCmd(cmd).catch((e: unknown) => state.set({ error: errorText(e) }));
  }

  const sys = (text: string) => state.set((s) => ({ lines: addLine(s.lines, sysLine(text)) }));

  const session: LinkSession = {
    state,
    options,
    setOptions(change) {
      options.set(change);
      saveLinkOptions(deps.storage, options.get());
    },

    async start() {
      state.set({ starting: true, error: null });
      decoderWasRunning = deps.app.get().rx.running;
      if (decoderWasRunning) await deps.reception.stop();
      subscribe();
      runs.starting();
      try {
        const answer: unknown = await deps.bridge.linkStart(buildStartOpts(deps.app.get().settings, options.get()));
        runs.started(answer);
        state.set({ running: true, starting: false });
        sys(STARTED_LINE);
      } catch (e) {
        dropSubscriptions();
        state.set({ running: false, starting: false, error: errorText(e) });
        await restartDecoder();
      }
    },

    async stop() {
      await deps.bridge.linkStop().catch(() => undefined);
      dropSubscriptions();
      state.set({ running: false, status: null, txOn: false, cq: false });
      await restartDecoder();
    },

    async leave() {
      if (state.get().running) await session.stop();
    },

    cq: () => send({ kind: "cq", on: !state.get().cq }),
    call: (call) => send({ kind: "call", call: call.trim() }),
    say(text) {
      const t = text.trim();
      if (t === "") return;
      state.set((s) => ({ lines: addLine(s.lines, { dir: "out", text: t }) }));
      send({ kind: "text", text: t });
    },
    sendPicture(p) {
      const caption = p.caption.trim();
      const line = { dir: "out" as const, text: caption === "" ? "Picture sent" : `Picture: ${caption}`, picture: { url: p.url, caption, sent: true } };
      state.set((s) => ({ lines: addLine(s.lines, line) }));
      send({ kind: "image", data_b64: toBase64(p.bytes), width: p.width, height: p.height, quality: p.quality, caption });
    },
    disconnect: () => send({ kind: "disconnect" }),
    haltTx: () => send({ kind: "abort" }),
    clearError: () => state.set({ error: null }),
  };

  // Answering calls can change while the link runs; the other options wait for the next start.
  options.subscribe((now, before) => {
    if (now.accept_calls !== before.accept_calls && state.get().running) send({ kind: "accept", on: now.accept_calls });
  });

  return session;
}
