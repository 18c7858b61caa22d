import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandError, isNotBuilt } from "./commandError";
import { CLUSTER_POLL_MS } from "../views/cluster/start";
import { startUpdateDialog } from "./startup";
import { BUILT, startWith } from "./testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it("skips every step whose feature is not built: one log line per command, no toast", async () => {
    const s = await startWith(BUILT);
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
    const s = await startWith(BUILT);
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
    const s = await startWith({ ...BUILT, load_settings: new Error("disk on fire") });
    expect(s.store.get().settings.band.dial_khz).toBe(14074);
    expect(s.store.get().toasts.map((t) => t.kind)).toEqual(["error"]);
    expect(s.listening("decode")).toBe(true);
    const beats = s.names().filter((n) => n === "ui_alive").length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.names().filter((n) => n === "ui_alive").length).toBe(beats + 1);
    s.stop();
  });

  it("runs no heartbeat, update check or connection check in the demonstration", async () => {
    const s = await startWith(BUILT, true);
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
    const s = await startWith({ ...BUILT, check_update: info({ available: true, latest: "1.3.11" }) });
    expect(s.store.get().updateDialog).toEqual({ kind: "update", latest: "1.3.11" });
    expect(s.store.get().updateLatest).toBe("1.3.11");
    expect(s.store.get().notice).toMatchObject({ title: "Update available", body: "WYR Decoder 1.3.11 is ready to download." });
    s.stop();
  });
});
