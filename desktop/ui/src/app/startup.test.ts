import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppBridge } from "./commands";
import { createSettingsPersistence } from "./settingsPersistence";
import { CommandError, isNotBuilt } from "./commandError";
import { CLUSTER_POLL_MS } from "../views/cluster/start";
import { createEventHandlers } from "./parts";
import { startMainWindow, startUpdateDialog } from "./startup";
import { fakeTransport, testStore, type Answer } from "./testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// The commands this version already answers; every other one says "not available yet".
const BUILT: Record<string, Answer> = {
  load_settings: null,
  save_settings: null,
  app_info: { name: "WYR Decoder", version: "1.3.10", core: "qv-core", threads: 8 },
  applog_write: null,
  ui_alive: 0,
  frontend_ready: null,
  close_dialog_state: null,
};

async function start(answers: Record<string, Answer>, demo = false) {
  const fake = fakeTransport(answers);
  const t = testStore();
  const bridge = createAppBridge(fake.transport, demo);
  const persistence = createSettingsPersistence({ invoke: (cmd, args = {}) => fake.transport.invoke(cmd, args), report: (m) => t.actions.toast("error", m) });
  const stop = await startMainWindow({
    bridge,
    store: t.store,
    actions: t.actions,
    persistence,
    log: t.log,
    applySettings: () => undefined,
    handlers: createEventHandlers({ store: t.store, actions: t.actions, closeRequested: () => t.store.set({ closeConfirm: true }) }),
  });
  await vi.advanceTimersByTimeAsync(0);
  return { ...fake, ...t, stop };
}

describe("start-up", () => {
  it("skips every step whose feature is not built: one log line per command, no toast", async () => {
    const s = await start(BUILT);
    await vi.advanceTimersByTimeAsync(CLUSTER_POLL_MS * 5);
    expect(s.store.get().ready).toBe(true);
    expect(s.store.get().info?.threads).toBe(8);
    expect(s.store.get().toasts).toEqual([]);
    const skipLines = s.log.mock.calls.filter(([, text]) => String(text).startsWith("start-up: "));
    const skippedNames = skipLines.map(([, text]) => String(text).split(" ")[1]);
    expect(new Set(skippedNames).size).toBe(skippedNames.length);
    expect(skippedNames).toEqual(expect.arrayContaining(["cluster_poll", "svc_solar", "list_audio_devices", "qso_shared_info", "net_check"]));
    // A command that answered "not available" is not asked again by its timer.
    expect(s.names().filter((n) => n === "cluster_poll")).toHaveLength(1);
    s.stop();
  });

  it("registers the close listener before declaring the front end ready", async () => {
    const s = await start(BUILT);
    const ready = s.names().indexOf("frontend_ready");
    expect(ready).toBeGreaterThan(s.names().indexOf("load_settings"));
    expect(s.listening("close-requested")).toBe(true);
    s.emit("close-requested", null);
    expect(s.store.get().closeConfirm).toBe(true);
    expect(s.calls.at(-1)).toEqual(["close_dialog_state", { open: true }]);
    s.stop();
    expect(s.listening("close-requested")).toBe(false);
  });

  it("starts with the defaults when load_settings fails, and still subscribes and beats", async () => {
    const s = await start({ ...BUILT, load_settings: new Error("disk on fire") });
    expect(s.store.get().settings.band.dial_khz).toBe(14074);
    expect(s.store.get().toasts.map((t) => t.kind)).toEqual(["error"]);
    expect(s.listening("decode")).toBe(true);
    const beats = s.names().filter((n) => n === "ui_alive").length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.names().filter((n) => n === "ui_alive").length).toBe(beats + 1);
    s.stop();
  });

  it("connects the automatic cluster nodes only with a callsign", async () => {
    const doc = (call: string) => JSON.stringify({ station: { call }, services: { cluster_auto_hosts: ["a.test:7300", "b.test:23"] } });
    const withCall = await start({ ...BUILT, load_settings: doc("DL2XYZ"), cluster_connect: null });
    await vi.advanceTimersByTimeAsync(5000);
    expect(withCall.calls.filter(([c]) => c === "cluster_connect").map(([, a]) => a)).toEqual([
      { host: "a.test", port: 7300, call: "DL2XYZ" },
      { host: "b.test", port: 23, call: "DL2XYZ" },
    ]);
    withCall.stop();
    const without = await start({ ...BUILT, load_settings: doc(""), cluster_connect: null });
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(without.names()).not.toContain("cluster_connect");
    without.stop();
  });

  it("warns of a shared log that could not be opened", async () => {
    const s = await start({ ...BUILT, qso_shared_info: { path: "", shared: true, id: "", count: 0, mismatch: false, problem: "locked", backup_dir: "" } });
    expect(s.store.get().toasts.map((t) => t.text)).toEqual([
      "The shared WYR log could not be opened (locked). This program is using its own log for now.",
    ]);
    s.stop();
  });

  it("runs no heartbeat, update check or connection check in the demonstration", async () => {
    const s = await start(BUILT, true);
    await vi.advanceTimersByTimeAsync(30_000);
    for (const name of ["ui_alive", "check_update", "net_check", "send_ping", "timesync_status"]) expect(s.names()).not.toContain(name);
    s.stop();
  });
});

describe("a feature not built", () => {
  it.each<[string, unknown, boolean]>([
    ["coded not built", new CommandError("Rig control is not available yet in this version.", "not_built"), true],
    ["another code", new CommandError("Command x not found", "unknown_command"), false],
    ["the sentence alone", new Error("Receiving and decoding are not available yet in this version."), false],
    ["an answer object", { message: "offline", offline: true, code: "not_built" }, false],
  ])("%s", (_label, reason, expected) => {
    expect(isNotBuilt(reason)).toBe(expected);
  });
});

describe("the update check at start", () => {
  const info = (over: Partial<import("./shellCommands").UpdateInfo>) => ({
    current: "1.3.10", latest: null, available: false, url: "", notes: null, ...over,
  });
  it.each([
    [info({ available: true, latest: "1.3.11", notes: "x" }), null, { kind: "update", latest: "1.3.11" }],
    [info({ notes: "Faster FT4\n\n  Fewer false decodes " }), null, { kind: "whatsnew", version: "1.3.10", notes: ["Faster FT4", "Fewer false decodes"] }],
    [info({ notes: "Faster FT4" }), "1.3.10", null],
    [info({ notes: " \n" }), null, null],
    [info({}), null, null],
  ])("%#", (answer, seen, dialog) => {
    expect(startUpdateDialog(answer, seen)).toEqual(dialog);
  });

  it("shows the dialog and posts a notice for a newer version", async () => {
    const s = await start({ ...BUILT, check_update: info({ available: true, latest: "1.3.11" }) });
    expect(s.store.get().updateDialog).toEqual({ kind: "update", latest: "1.3.11" });
    expect(s.store.get().updateLatest).toBe("1.3.11");
    expect(s.store.get().notice).toMatchObject({ title: "Update available", body: "WYR Decoder 1.3.11 is ready to download." });
    s.stop();
  });
});
