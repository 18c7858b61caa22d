import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEventHandlers } from "../../app/parts";
import { BUILT, testStore, type Answer } from "../../app/testPage";
import { NO_RIG } from "./rigSettings";

const RIG = { ...NO_RIG, connected: true, online: true, freq_hz: 14_074_000, mode: "USB", name: "IC-7300" };

function page(answers: Record<string, Answer> = {}) {
  const all: Record<string, Answer> = { ...BUILT, cat_set_freq: null, cat_set_mode_digital: null, tx_halt: null, tx_start: null, ...answers };
  // A command answered undefined is one the back end does not have yet.
  for (const [k, v] of Object.entries(all)) if (v === undefined) delete all[k];
  const t = testStore(all);
  const handlers = createEventHandlers({ store: t.store, actions: t.actions, closeRequested: () => undefined });
  const sent = (cmd: string) => t.fake.calls.filter(([c]) => c === cmd).map(([, a]) => a);
  const toasts = () => t.store.get().toasts.map((x) => x.text);
  t.actions.changeSettings((d) => {
    d.station.call = "W9XYZ";
    d.station.grid = "EN37";
    d.radio.ptt = "vox";
  });
  return { ...t, handlers, sent, toasts };
}

beforeEach(() => void vi.useFakeTimers({ now: Date.UTC(2026, 11, 17, 10, 0, 14, 500) }));
afterEach(() => void vi.useRealTimers());

describe("band and mode", () => {
  it("tunes a connected rig and switches it to its data mode", async () => {
    const p = page();
    p.store.set({ rig: RIG });
    p.actions.setBand("40m", 7074);
    await vi.runAllTimersAsync();
    expect(p.store.get().settings.band).toEqual({ name: "40m", dial_khz: 7074 });
    expect(p.fake.names().filter((n) => n.startsWith("cat_"))).toEqual(["cat_set_freq", "cat_set_mode_digital"]);
    expect(p.sent("cat_set_freq")).toEqual([{ hz: 7_074_000 }]);
  });

  it("stops a transmission on the air first and tunes 400 ms later", async () => {
    const p = page();
    p.store.set({ rig: RIG, tx: { state: "tx", message: "CQ W9XYZ EN37" } });
    p.actions.setBand("40m", 7074);
    expect(p.toasts()).toContain("Stopped transmitting before changing the frequency.");
    expect(p.sent("tx_halt")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(399);
    expect(p.sent("cat_set_freq")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(p.sent("cat_set_freq")).toEqual([{ hz: 7_074_000 }]);
  });

  it("shows a rig that refuses the frequency", async () => {
    const p = page({ cat_set_freq: new Error("the rig is not connected (Settings > Radio & PTT)") });
    p.store.set({ rig: RIG });
    p.actions.setBand("40m", 7074);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.toasts()).toContain("Could not set the rig frequency: the rig is not connected (Settings > Radio & PTT)");
  });

  it("FT8 to FT4 on 20 m tunes 14080 kHz, disarms and resets the sequencer", () => {
    const p = page();
    p.actions.callCq();
    p.actions.setMode("FT4");
    const s = p.store.get();
    expect([s.settings.mode, s.settings.band.dial_khz, s.slotMs, s.armed, s.qso.phase]).toEqual(["FT4", 14080, 7500, false, "idle"]);
    expect(p.toasts()).toContain("FT4: 7.5 s slots. Check the dial is on the FT4 frequency and set your transmit level before calling.");
  });

  it("follows the rig, but not within 2.5 s of a band change made here", () => {
    const p = page();
    p.handlers["rig-status"]!({ ...RIG, freq_hz: 14_075_500 });
    expect(p.store.get().settings.band).toEqual({ name: "20m", dial_khz: 14075.5 });
    p.actions.setBand("40m", 7074);
    p.handlers["rig-status"]!(RIG);
    expect(p.store.get().settings.band.name).toBe("40m");
    vi.advanceTimersByTime(2500);
    p.handlers["rig-status"]!(RIG);
    expect(p.store.get().settings.band).toEqual({ name: "20m", dial_khz: 14074 });
  });
});

describe("another program as the source", () => {
  it("moves the band to its dial and takes its audio offsets", () => {
    const p = page();
    p.store.set({ sourceMode: "udp" });
    p.handlers["udp-in-status"]!({ client: "JTDX", dial_hz: 7_074_000, rx_df: 1210, tx_df: 1450, mode: "FT8" });
    expect(p.store.get().settings).toMatchObject({ band: { name: "40m", dial_khz: 7074 }, rx_freq: 1210, tx_freq: 1450 });
  });

  it("asks it to call a station instead of calling it here", async () => {
    const p = page({ udp_in_reply: null });
    p.store.set({ sourceMode: "udp", udp: { status: { client: "JTDX" } } });
    p.handlers.decode!({ slot: "x", slot_ms: 86_400_000 + 15_000, snr: -5, dt: 0.2, freq: 1234.4, message: "CQ K1ABC FN42", ap: null, method: "bp", matches: 70, sync: 9 } as never);
    p.actions.callStation("K1ABC", "FN42", 86_400_000 + 15_000);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent("udp_in_reply")).toEqual([{ message: "CQ K1ABC FN42", df: 1234, snr: -5, dt: 0.2, msSinceMidnight: 15_000, ft4: false }]);
    expect(p.store.get()).toMatchObject({ selectedCall: "K1ABC", armed: false, qso: { phase: "idle" } });
    expect(p.store.get().seq.map((e) => e.text)).toContain("Asked JTDX to call K1ABC");
    p.actions.callStation("G4ZZZ");
    expect(p.toasts()).toContain("G4ZZZ is no longer in the list, so the other program cannot be told to call it.");
  });
});

describe("the rig connection", () => {
  it("connects, asks for the data mode, follows the rig and says so", async () => {
    const p = page({ cat_connect: { ...RIG, freq_hz: 7_074_000 } });
    p.actions.changeSettings((d) => void (d.radio.connection = "rigctld"));
    await p.actions.connectRig();
    expect(p.sent("cat_connect")[0].cfg).toMatchObject({ kind: "rigctld", rigctld_port: 4532 });
    expect(p.fake.names()).toContain("cat_set_mode_digital");
    expect(p.store.get()).toMatchObject({ rigBusy: false, rig: { connected: true }, settings: { band: { name: "40m" } } });
    expect(p.store.get().rigSince).not.toBeNull();
    expect(p.toasts()).toContain("Rig connected: IC-7300");
  });

  it("keeps a refusal as the rig's detail and shows it unless quiet", async () => {
    const p = page({ cat_connect: new Error("Choose the radio's serial (COM) port in Settings, Radio.") });
    p.actions.changeSettings((d) => void (d.radio.connection = "icom"));
    await p.actions.connectRig(true);
    expect(p.store.get().rig).toEqual({ ...NO_RIG, detail: "Choose the radio's serial (COM) port in Settings, Radio." });
    expect(p.toasts()).toEqual([]);
    await p.actions.connectRig();
    expect(p.toasts()).toEqual(["Choose the radio's serial (COM) port in Settings, Radio."]);
  });

  it("with no connection chosen sends nothing", async () => {
    const p = page();
    await p.actions.connectRig(true);
    expect(p.sent("cat_connect")).toEqual([]);
  });

  it("a back end without rig control answers the PTT test with a clear error", async () => {
    const p = page({ cat_ptt_test: undefined });
    p.store.set({ rig: RIG });
    await p.actions.testPtt();
    expect(p.toasts()).toEqual(["Keying PTT for one second (no audio)…", "PTT test failed: The feature of cat_ptt_test is not available yet in this version."]);
  });
});

describe("transmitting", () => {
  it("sends the CQ in the even slot, once per slot", () => {
    const p = page();
    p.actions.callCq();
    expect(p.sent("tx_start")).toEqual([{ req: expect.objectContaining({ message: "CQ W9XYZ EN37", parity: 0, ptt: "vox" }) }]);
    p.handlers.slot!({ slot: "x", slot_ms: Date.UTC(2026, 11, 17, 10, 0, 15) });
    expect(p.sent("tx_start")).toHaveLength(1);
  });

  it("a refused request is shown, logged in the sequence and planned again at the next slot", async () => {
    const p = page({ tx_start: undefined });
    p.actions.callCq();
    await vi.advanceTimersByTimeAsync(0);
    expect(p.toasts()).toContain("The feature of tx_start is not available yet in this version.");
    expect(p.store.get().seq.map((e) => e.text)).toContain("Cannot send: The feature of tx_start is not available yet in this version.");
    expect(p.store.get().txQueued).toBeNull();
    p.handlers.slot!({ slot: "x", slot_ms: Date.UTC(2026, 11, 17, 10, 0, 15) });
    expect(p.sent("tx_start")).toHaveLength(2);
  });

  it("refuses arming while the decodes are a replay", () => {
    const p = page();
    p.store.set({ sourceMode: "replay" });
    p.actions.setArmed(true);
    p.actions.callCq();
    expect(p.store.get().armed).toBe(false);
    expect(p.sent("tx_start")).toEqual([]);
  });

  it("shows the clamping warning at most once a minute", () => {
    const p = page();
    p.actions.changeSettings((d) => void (d.tx_freq = 2800));
    p.actions.callCq();
    expect(p.sent("tx_start")[0].req).toMatchObject({ freq_hz: 2500 });
    p.actions.callCq();
    const clamped = p.toasts().filter((t) => t.startsWith("Transmitting at 2500 Hz, not 2800 Hz"));
    expect(clamped).toHaveLength(1);
  });

  it("a peer's Halt Tx stops everything; its auto-only halt lets the transmission on the air run out", () => {
    const p = page();
    p.actions.callStation("K1ABC", "FN42", Date.UTC(2026, 11, 17, 9, 59, 45));
    p.handlers["tx-state"]!({ state: "tx", message: "K1ABC W9XYZ EN37", detail: "" });
    p.handlers["udp-halt"]!({ auto_only: true });
    expect(p.sent("tx_halt")).toHaveLength(0);
    expect(p.store.get()).toMatchObject({ armed: false, qso: { phase: "calling", dx: "K1ABC" } });

    p.actions.callStation("K1ABC", "FN42", Date.UTC(2026, 11, 17, 9, 59, 45));
    p.handlers["udp-halt"]!({ auto_only: false });
    expect(p.sent("tx_halt")).toHaveLength(1);
    expect(p.store.get()).toMatchObject({ armed: false, qso: { phase: "idle" } });
  });

  it("a second press of Tune stops the carrier the first one started", async () => {
    const p = page();
    p.store.set({ rig: RIG });
    p.actions.tune();
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent("tx_start").map((a) => a.req)).toMatchObject([{ message: "", tune_s: 5, parity: null }]);
    expect(p.toasts()).toContain("Tuning carrier for 5 seconds.");
    for (const state of ["waiting", "tx"]) {
      p.handlers["tx-state"]!({ state, message: "", detail: "" });
      p.actions.tune();
    }
    expect(p.sent("tx_halt")).toHaveLength(2);
    expect(p.sent("tx_start")).toHaveLength(1);

    // Once it has ended, the next press tunes again; a message on the air is not a tune.
    p.handlers["tx-state"]!({ state: "halted", message: "", detail: "" });
    p.actions.tune();
    p.handlers["tx-state"]!({ state: "tx", message: "CQ W9XYZ EN37", detail: "" });
    p.actions.tune();
    expect(p.sent("tx_start")).toHaveLength(3);
    expect(p.sent("tx_halt")).toHaveLength(2);
  });

  it("a failed transmission is shown and does not advance the sequencer", () => {
    const p = page();
    p.actions.callStation("K1ABC", "FN42", Date.UTC(2026, 11, 17, 9, 59, 45));
    p.handlers["tx-state"]!({ state: "error", message: "K1ABC W9XYZ EN37", detail: "no output device" });
    expect(p.toasts()).toContain("Transmit failed: no output device");
    expect(p.store.get()).toMatchObject({ txQueued: null, qso: { phase: "calling", tries: 0 } });
    p.handlers["tx-state"]!({ state: "done", message: "K1ABC W9XYZ EN37", detail: "" });
    expect(p.store.get().qso.tries).toBe(1);
  });
});
