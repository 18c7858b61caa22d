// When reception runs and from where: the sound card, a folder of recorded slots or another
// program over UDP. A sound card that fails is started again by the restart policy.

import type { ActionContext } from "../../app/feature";
import { errorText } from "../../app/call";
import { isNotBuilt } from "../../app/commandError";
import { buildDecoderOpts } from "./decoderOpts";
import { createRestartPolicy } from "./restartPolicy";
import type { SourceSpec } from "./receiveCommands";

export type SourceMode = "live" | "replay" | "udp";

export interface RxState {
  running: boolean;
  /** "stopped", "running", "error" or another state the engine reports. */
  state: string;
  message: string;
}

export const DEFAULT_UDP_ADDRESS = "127.0.0.1:2237";
export const REPLAY_FOLDER_TITLE = "Folder with FT8 .wav recordings";

export interface Reception {
  /** Rejects only when this version has no reception; every other failure is shown and handled. */
  start(): Promise<void>;
  stop(): Promise<void>;
  toggle(): Promise<void>;
  setSourceMode(mode: SourceMode): Promise<void>;
  /** An "rx-state" event. */
  stateChanged(rx: { state: string; message: string }): void;
  /** The settings changed and settled: a running engine gets the new options. */
  settingsSettled(): void;
}

export function createReception({ store, frame, bridge, role }: ActionContext, hooks: { disarm(): void }): Reception {
  // Only the main window of the program restarts a sound card; a pop-out hands its actions over.
  const restarts = role.main && !role.demo;
  const policy = createRestartPolicy({
    toast: frame.toast,
    stillFailed: () => store.get().sourceMode === "live" && store.get().rx.state === "error",
    restart: () => void reception.start(),
    stillRunning: () => store.get().rx.running,
  });

  function failed(message: string) {
    store.set({ rx: { running: false, state: "error", message } });
    if (restarts && store.get().sourceMode === "live") policy.failed();
  }

  function source(): SourceSpec {
    const audio = store.get().settings.audio;
    if (store.get().sourceMode === "replay") return { kind: "replay", folder: audio.replay_folder, speed: audio.replay_speed };
    return { kind: "live", device: audio.input === "" ? null : audio.input, channel: audio.channel };
  }

  const reception: Reception = {
    async start() {
      const s = store.get();
      try {
        if (s.sourceMode === "udp") {
          await bridge.startUdpIn(s.settings.input.udp_address.trim() || DEFAULT_UDP_ADDRESS);
        } else {
          await bridge.startRx(source(), buildDecoderOpts(s.settings));
        }
        // The engine's own "running" (with its message) may have come before this answer.
        store.set((now) => (now.rx.running ? {} : { rx: { running: true, state: "running", message: "" } }));
      } catch (err) {
        if (isNotBuilt(err)) throw err;
        const text = errorText(err);
        frame.toast("error", text);
        // A failed start has stopped the listener that ran before it, without an event saying so.
        if (s.sourceMode === "udp") store.set((now) => ({ udp: { ...now.udp, listening: false, client: null, status: null } }));
        failed(text);
      }
    },

    async stop() {
      const ignore = () => undefined;
      if (store.get().sourceMode === "udp") await bridge.stopUdpIn().catch(ignore);
      await bridge.stopRx().catch(ignore);
      store.set({ rx: { running: false, state: "stopped", message: "" }, decoding: false });
    },

    async toggle() {
      if (store.get().rx.running) return reception.stop();
      if (store.get().sourceMode === "replay" && store.get().settings.audio.replay_folder === "") {
        const folder = await bridge.pickFolder(REPLAY_FOLDER_TITLE);
        if (folder === null) return;
        frame.changeSettings((d) => void (d.audio.replay_folder = folder));
      }
      return reception.start().catch((err) => frame.toast("error", errorText(err)));
    },

    async setSourceMode(mode) {
      if (mode === store.get().sourceMode) return;
      if (store.get().rx.running) await reception.stop();
      store.set({ sourceMode: mode });
      hooks.disarm();
      const input = store.get().settings.input.source;
      if (mode === "udp" || input === "udp") {
        frame.changeSettings((d) => void (d.input.source = mode === "udp" ? "udp" : "audio"));
      }
    },

    stateChanged(event) {
      store.set({ rx: { running: event.state === "running", state: event.state, message: event.message } });
      if (event.state === "running") {
        if (restarts) policy.running();
      } else if (event.state === "error") {
        frame.toast("error", event.message);
        if (restarts && store.get().sourceMode === "live") policy.failed();
      }
      if (event.state !== "running") store.set({ decoding: false });
    },

    settingsSettled() {
      const s = store.get();
      // Stopped too: the WSJT-X output, which follows these options, runs without reception.
      if (!role.main) return;
      bridge.setDecoderOpts(buildDecoderOpts(s.settings)).catch(() => undefined);
    },
  };
  return reception;
}

/** At the end of the start-up: start what the settings ask to start at once. */
export function shouldAutoStart(s: { sourceMode: SourceMode; rx: RxState; settings: { audio: { auto_start: boolean }; input: { udp_auto_start: boolean } } }, demo: boolean): boolean {
  if (s.rx.running) return false;
  if (s.sourceMode === "live") return s.settings.audio.auto_start;
  return s.sourceMode === "udp" && s.settings.input.udp_auto_start && !demo;
}
