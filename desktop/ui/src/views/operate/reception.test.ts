import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEventHandlers } from "../../app/parts";
import { BUILT, testStore } from "../../app/testPage";

function receiving(answers: Record<string, unknown> = {}, role = { main: true, demo: false }) {
  const t = testStore({ ...BUILT, start_rx: null, stop_rx: null, set_decoder_opts: null, udp_in_start: null, udp_in_stop: null, ...answers }, role);
  const handlers = createEventHandlers({ store: t.store, actions: t.actions, closeRequested: () => undefined });
  const sent = (cmd: string) => t.fake.calls.filter(([c]) => c === cmd).map(([, args]) => args);
  return { ...t, handlers, sent, toasts: () => t.store.get().toasts.map((x) => x.text) };
}

describe("reception", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("starts the sound card with the settings' device and channel, an empty device as the default", async () => {
    const r = receiving();
    r.actions.changeSettings((d) => void (d.audio.channel = "right"));
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.sent("start_rx")[0].source).toEqual({ kind: "live", device: null, channel: "right" });
    expect(Object.keys(r.sent("start_rx")[0].opts as object)).toHaveLength(36);
    expect(r.store.get().rx).toEqual({ running: true, state: "running", message: "" });

    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.sent("stop_rx")).toHaveLength(1);
    expect(r.store.get().rx.state).toBe("stopped");
  });

  it("replays the settings' folder at its speed", async () => {
    const r = receiving();
    r.actions.changeSettings((d) => void Object.assign(d.audio, { replay_folder: "/rec", replay_speed: 20 }));
    r.actions.setSourceMode("replay");
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.sent("start_rx")[0].source).toEqual({ kind: "replay", folder: "/rec", speed: 20 });
  });

  it("keeps the engine's message when its running state comes before the command's answer", async () => {
    const r = receiving({
      start_rx: () => {
        r.handlers["rx-state"]!({ state: "running", message: "replaying 3 recorded slots" });
        return null;
      },
    });
    r.actions.setSourceMode("replay");
    r.actions.changeSettings((d) => void (d.audio.replay_folder = "/rec"));
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.store.get().rx).toEqual({ running: true, state: "running", message: "replaying 3 recorded slots" });
  });

  it("asks for a replay folder first, and starts nothing when none is chosen", async () => {
    const r = receiving({ dialog_open: null });
    r.actions.setSourceMode("replay");
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.sent("dialog_open")[0]).toMatchObject({ kind: "folder", title: "Folder with FT8 .wav recordings" });
    expect(r.sent("start_rx")).toHaveLength(0);
  });

  it("listens to another program on the settings' address, or the default one", async () => {
    const r = receiving();
    r.actions.setSourceMode("udp");
    await vi.advanceTimersByTimeAsync(0);
    expect(r.store.get().settings.input.source).toBe("udp");
    r.actions.changeSettings((d) => void (d.input.udp_address = " "));
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.sent("udp_in_start")).toEqual([{ address: "127.0.0.1:2237" }]);
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect([r.sent("udp_in_stop").length, r.sent("stop_rx").length]).toEqual([1, 1]);
  });

  it("a failed start shows why, and is tried again 2 s later while the source is still live", async () => {
    let fail = true;
    const r = receiving({ start_rx: () => (fail ? new Error("audio input device not found") : null) });
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.store.get().rx).toEqual({ running: false, state: "error", message: "audio input device not found" });
    expect(r.toasts()).toEqual(["audio input device not found", "Sound card input stopped: restarting in 2 s (try 1 of 8)."]);
    fail = false;
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.sent("start_rx")).toHaveLength(2);
    expect(r.store.get().rx.running).toBe(true);
  });

  it("a stream error in the running engine is shown and restarted; a pop-out restarts nothing", async () => {
    const r = receiving();
    const message = "audio stream: no sound has come from the sound card for 6 seconds (unplugged, in use by another program, or the driver has stalled)";
    r.handlers["rx-state"]!({ state: "running", message: "listening at 48000 Hz" });
    r.handlers["rx-state"]!({ state: "error", message });
    expect(r.store.get().rx).toEqual({ running: false, state: "error", message });
    expect(r.toasts()).toEqual([message, "Sound card input stopped: restarting in 2 s (try 1 of 8)."]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.sent("start_rx")).toHaveLength(1);

    const pop = receiving({}, { main: false, demo: false });
    pop.handlers["rx-state"]!({ state: "error", message });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(pop.sent("start_rx")).toHaveLength(0);
  });

  it("sends fresh options once the settings have settled, to a stopped engine too (its UDP output runs without reception)", async () => {
    const r = receiving();
    r.actions.changeSettings((d) => void (d.reporting.udp = true));
    r.actions.settingsSettled();
    expect(r.sent("set_decoder_opts")[0].opts).toMatchObject({ udp: true });
    r.actions.toggleReception();
    await vi.advanceTimersByTimeAsync(0);
    r.actions.changeSettings((d) => void (d.mode = "FT4"));
    r.actions.settingsSettled();
    expect(r.sent("set_decoder_opts")[1].opts).toMatchObject({ ft4: true });
    const popout = receiving({}, { main: false, demo: false });
    popout.actions.settingsSettled();
    expect(popout.sent("set_decoder_opts")).toHaveLength(0);
  });
});
