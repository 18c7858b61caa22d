import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PATCH_DELAY_MS, startMainMirror, type MirrorMessage } from "../../app/mirror";
import { mirroredFields } from "../../app/parts";
import { fieldsWhere } from "../../app/settings";
import { testStore } from "../../app/testPage";
import { createWaterfallStore } from "../operate/waterfallStore";
import { ACTIVE_POLL_MS, HELLO_ROWS, SERVER_DELAY_MS, startRemoteControl } from "./remoteControl";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// The main window with its store ready, a server that starts, and the pushes it made.
function mainWindow(answers: Record<string, unknown> = {}) {
  let active = false;
  const t = testStore({
    remote_start: ({ port }: Record<string, unknown>) => `http://192.168.1.5:${String(port)}`,
    remote_stop: null,
    remote_active: () => active,
    remote_push: null,
    tx_halt: null,
    ...answers,
  });
  t.store.set({ ready: true });
  const rows = createWaterfallStore();
  startRemoteControl({ store: t.store, actions: t.actions, bridge: t.bridge, rows });
  const pushes = () => t.fake.calls.filter(([c]) => c === "remote_push").map(([, a]) => JSON.parse(a.json as string) as Record<string, unknown>);
  const serverCalls = () => t.fake.calls.filter(([c]) => c === "remote_start" || c === "remote_stop");
  const hello = () => t.fake.emit("remote-in", JSON.stringify({ t: "hello" }));
  return { ...t, rows, pushes, serverCalls, hello, setActive: (on: boolean) => void (active = on) };
}

const enable = (m: ReturnType<typeof mainWindow>, change: Partial<{ enabled: boolean; port: number; pin: string; allow_tx: boolean }>) =>
  m.actions.changeSettings((d) => void Object.assign(d.remote, change));

describe("the remote screen's server control", () => {
  it("starts 800 ms after the last change, keyed on port and PIN only", async () => {
    const m = mainWindow();
    enable(m, { enabled: true, pin: "48" });
    await vi.advanceTimersByTimeAsync(400);
    enable(m, { pin: "4829" });
    await vi.advanceTimersByTimeAsync(SERVER_DELAY_MS - 1);
    expect(m.serverCalls()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.serverCalls()).toEqual([["remote_start", { port: 8765, pin: "4829" }]]);
    expect(m.store.get().remoteStatus).toEqual({ on: true, addr: "http://192.168.1.5:8765", error: "" });

    enable(m, { allow_tx: true });
    await vi.advanceTimersByTimeAsync(2 * SERVER_DELAY_MS);
    expect(m.serverCalls()).toHaveLength(1);

    enable(m, { pin: "9999" });
    await vi.advanceTimersByTimeAsync(SERVER_DELAY_MS);
    expect(m.serverCalls()[1]).toEqual(["remote_start", { port: 8765, pin: "9999" }]);

    enable(m, { enabled: false });
    await vi.advanceTimersByTimeAsync(SERVER_DELAY_MS);
    expect(m.serverCalls()[2]).toEqual(["remote_stop", {}]);
    expect(m.store.get().remoteStatus).toEqual({ on: false, addr: "", error: "" });
  });

  it("shows a start failure", async () => {
    const m = mainWindow({ remote_start: new Error("Could not listen on port 8765: Address already in use") });
    enable(m, { enabled: true, pin: "4829" });
    await vi.advanceTimersByTimeAsync(SERVER_DELAY_MS);
    expect(m.store.get().remoteStatus).toEqual({ on: false, addr: "", error: "Could not listen on port 8765: Address already in use" });
  });
});

describe("what the browsers get", () => {
  it("nothing before a hello; then the whole state, changes after 150 ms, and waterfall rows while one looks", async () => {
    const m = mainWindow();
    m.setActive(true);
    await vi.advanceTimersByTimeAsync(ACTIVE_POLL_MS);
    m.store.set({ selectedCall: "K1ABC" });
    m.rows.push([[1, 2, 3]], 1000);
    await vi.advanceTimersByTimeAsync(PATCH_DELAY_MS);
    expect(m.pushes().filter((p) => p.t === "state")).toEqual([]);

    m.hello();
    const [full, rows] = m.pushes().slice(-2);
    expect(Object.keys(full.patch as object).sort()).toEqual([...mirroredFields()].sort());
    expect(rows).toEqual({ t: "wf", rows: [{ b: [1, 2, 3], t: 1000 }] });

    m.store.set({ selectedCall: "DL2XYZ" });
    m.store.set({ armed: true });
    await vi.advanceTimersByTimeAsync(PATCH_DELAY_MS);
    expect(m.pushes().at(-1)).toEqual({ t: "state", patch: { selectedCall: "DL2XYZ", armed: true } });

    m.rows.push([[9], [8]], 5000);
    expect(m.pushes().at(-1)).toEqual({ t: "wf", rows: [{ b: [9], t: 4800 }, { b: [8], t: 5000 }] });

    // Nobody polls any more: nothing goes out.
    m.setActive(false);
    await vi.advanceTimersByTimeAsync(ACTIVE_POLL_MS);
    const count = m.pushes().length;
    m.store.set({ armed: false });
    m.rows.push([[7]], 6000);
    await vi.advanceTimersByTimeAsync(PATCH_DELAY_MS);
    expect(m.pushes()).toHaveLength(count);
  });

  it("a hello brings the last 200 waterfall rows in one message", () => {
    const m = mainWindow();
    m.rows.push(Array.from({ length: 250 }, (_, i) => [i % 256]), 250 * 200);
    m.hello();
    const wf = m.pushes().find((p) => p.t === "wf") as { rows: { b: number[] }[] };
    expect(wf.rows).toHaveLength(HELLO_ROWS);
    expect(wf.rows[0].b).toEqual([50]);
  });

  it("never carries a secret settings key, though pop-outs keep them", () => {
    const m = mainWindow();
    const secrets = fieldsWhere((rule) => !rule.remoteScreen);
    expect(secrets.map(({ group, field }) => `${group}.${field}`)).toEqual(expect.arrayContaining(["remote.pin", "services.qrz_pass"]));
    m.actions.changeSettings((d) => {
      for (const { group, field } of secrets) (d[group] as unknown as Record<string, unknown>)[field] = `planted-${field}-5313`;
    });
    m.store.set({ log: [{ comment: "planted-in-the-log-is-no-setting" }] as never });
    m.hello();
    const sent = m.pushes().map((p) => JSON.stringify(p)).join("\n");
    expect(sent).not.toMatch(/planted-[a-z_]+-5313/);
    const settings = (m.pushes()[0].patch as { settings: Record<string, Record<string, unknown>> }).settings;
    for (const { group, field } of secrets) expect(settings[group][field]).toBe("");
    expect(m.store.get().settings.remote.pin).toBe("planted-pin-5313");

    // A pop-out window shows the same operator's settings: it gets them as they are.
    const toPopouts: MirrorMessage[] = [];
    let hear: (message: MirrorMessage) => void = () => undefined;
    startMainMirror(m.store, m.actions, { send: (msg) => void toPopouts.push(msg), listen: (fn) => ((hear = fn), () => undefined) }, "main");
    hear({ t: "hello", from: "popout" });
    const popoutSettings = JSON.stringify(toPopouts[0]);
    for (const { field } of secrets) expect(popoutSettings).toContain(`planted-${field}-5313`);
  });
});

describe("what the browsers ask", () => {
  it("runs halt always, refuses CQ without allow_tx and runs it with, and ignores the rest", async () => {
    const m = mainWindow();
    const callCq = vi.spyOn(m.actions, "callCq").mockImplementation(() => undefined);
    const haltTx = vi.spyOn(m.actions, "haltTx").mockImplementation(() => undefined);
    const say = (name: string, args: unknown[] = []) => m.fake.emit("remote-in", JSON.stringify({ t: "act", name, args }));

    say("haltTx");
    say("callCq");
    expect(haltTx).toHaveBeenCalledTimes(1);
    expect(callCq).not.toHaveBeenCalled();
    expect(m.pushes()).toEqual([{ t: "deny", name: "callCq" }]);

    say("callCq", [{ a: 1 }]);
    m.fake.emit("remote-in", "not json");
    expect(m.pushes()).toHaveLength(1);

    enable(m, { allow_tx: true });
    say("callCq");
    expect(callCq).toHaveBeenCalledTimes(1);
  });
});
