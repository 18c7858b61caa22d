import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILT, startWith, testStore } from "../../app/testPage";
import type { AppState } from "../../app/joined";
import { DEFAULT_SNAPSHOT } from "./commands";
import { DECODES_KEPT } from "./phoneLink";
import { decode, SLOT } from "./testDecodes";

const CONNECTED = { ...DEFAULT_SNAPSHOT, enabled: true, state: "connected", connected: true, phone_online: true };
const ONLINE = { connected: true, online: true, freq_hz: 14_074_000, mode: "USB", tx: false, name: "", detail: "" };

function started(snapshot = CONNECTED) {
  const t = testStore({
    ...BUILT,
    wyrapp_state: snapshot,
    wyrapp_configure: snapshot,
    wyrapp_publish: null,
    wyrapp_ack: null,
    wyrapp_local_halt: null,
    tx_halt: null,
    tx_start: null,
  });
  t.store.set((s) => ({ ready: true, settings: { ...s.settings, station: { ...s.settings.station, call: "G4XYZ", grid: "IO91" } } }));
  t.actions.startPhoneLink({ every: (ms, fn) => void setInterval(fn, ms) });
  const published = () => t.fake.calls.filter(([c]) => c === "wyrapp_publish").map(([, a]) => JSON.parse(a.json as string));
  const types = () => published().map((m) => m.type);
  const calls = (cmd: string) => t.fake.calls.filter(([c]) => c === cmd).map(([, a]) => a);
  const settle = async (ms = 0) => void (await vi.advanceTimersByTimeAsync(ms));
  const change = (f: (s: AppState) => Partial<AppState>) => t.store.set(f);
  return { ...t, published, types, calls, settle, change };
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("sending to the phones", () => {
  it("sends nothing while the link is not connected", async () => {
    const t = started({ ...CONNECTED, state: "connecting", connected: false });
    await t.settle(5000);
    t.change(() => ({ decodes: [decode("CQ K1ABC FN42")], lastSlot: { slot: SLOT, slot_ms: 0, count: 1, elapsed_ms: 0 } }));
    await t.settle(5000);
    expect(t.published()).toEqual([]);
  });

  it("follows the link becoming connected with a status and a transmission state, then a status every 2 s", async () => {
    const t = started();
    await t.settle(0);
    t.fake.calls.length = 0;
    await t.settle(400);
    expect(t.types()).toEqual(["status", "tx_state"]);
    await t.settle(4000);
    expect(t.types()).toEqual(["status", "tx_state", "status", "status"]);
  });

  it("sends a cycle with its alerts at each finished slot, numbering each decode once", async () => {
    const t = started();
    await t.settle(1000);
    t.actions.runPhoneCommand({ type: "set_alert_rules", cmd_id: 9, new_dxcc: false, new_grid: false, calling_me: true, watched_calls: [], bands: [], quiet_hours: null });
    const first = decode("G4XYZ K1ABC FN42");
    const second = decode("CQ DL1ABC JO62", { slot: "251220_061545" });
    t.change(() => ({ decodes: [first], lastSlot: { slot: SLOT, slot_ms: 0, count: 1, elapsed_ms: 0 } }));
    t.change((s) => ({ decodes: [...s.decodes, second], lastSlot: { slot: "251220_061545", slot_ms: 0, count: 1, elapsed_ms: 0 } }));
    t.change((s) => ({ lastSlot: { ...s.lastSlot!, slot: SLOT } }));
    const sent = t.published().filter((m) => m.type === "cycle" || m.type === "alert");
    const ids = (m: { type: string; id?: number; decodes?: { id: number }[] }) => m.decodes?.map((d) => d.id) ?? m.id;
    expect(sent.map((m) => [m.type, ids(m)])).toEqual([
      ["cycle", [1]], ["alert", 1], ["cycle", [2]], ["cycle", [1]], ["alert", 2],
    ]);
  });

  it("sends the status at once when it changes, and a transmission state at each change of it", async () => {
    const t = started();
    await t.settle(1000);
    t.fake.calls.length = 0;
    t.change(() => ({ rig: ONLINE }));
    t.change(() => ({ rig: ONLINE, levels: null } as Partial<AppState>));
    t.change(() => ({ tx: { state: "tx", message: "K1ABC G4XYZ IO91" }, selectedCall: "K1ABC" }));
    t.change(() => ({ tx: { state: "tx", message: "K1ABC G4XYZ R-05" } }));
    expect(t.published().map((m) => [m.type, m.state ?? m.rig_connected])).toEqual([
      ["status", true], ["status", true], ["tx_state", "transmitting"],
    ]);
  });

  it("sends a status 100 ms after arming changes", async () => {
    const t = started();
    await t.settle(1000);
    t.fake.calls.length = 0;
    t.change(() => ({ wyrapp: { ...CONNECTED, armed: true } }));
    await t.settle(99);
    expect(t.types()).toEqual([]);
    await t.settle(1);
    expect(t.types()).toEqual(["status"]);
  });
});

describe("phone commands", () => {
  it("answers each command once, logs a refusal, and follows all but the early refusals with a status", async () => {
    const t = started();
    await t.settle(1000);
    t.fake.calls.length = 0;
    t.actions.runPhoneCommand({ type: "call", cmd_id: 5, target_call: "K1ABC", decode_id: 1, slot: "even", audio_hz: 0 });
    t.actions.runPhoneCommand({ type: "set_mode", cmd_id: 6, mode: "ft2" });
    t.actions.runPhoneCommand({ type: "request_waterfall", cmd_id: "x" });
    expect(t.calls("wyrapp_ack")).toEqual([
      { cmdId: 5, ok: false, error: "Transmit from the phone is not allowed in the Decoder's WYR Remote settings." },
      { cmdId: 6, ok: false, error: "FT2 isn't supported by the Decoder yet." },
      { cmdId: 0, ok: true, error: null },
    ]);
    expect(t.store.get().seq.map((e) => e.text)).toEqual([
      "Remote - failed: Transmit from the phone is not allowed in the Decoder's WYR Remote settings",
      "Remote - failed: FT2 isn't supported by the Decoder yet",
    ]);
    await t.settle(400);
    expect(t.types()).toEqual(["status", "status"]);
  });

  it("calls a decode the cycle numbered, until 600 further decodes were numbered", async () => {
    const t = started();
    t.change((s) => ({ settings: { ...s.settings, wyrapp: { ...s.settings.wyrapp, allow_tx: true } }, rig: ONLINE }));
    await t.settle(1000);
    const target = decode("CQ K1ABC FN31", { slot_ms: 30_000, freq: 1234 });
    const later = Array.from({ length: DECODES_KEPT }, (_, i) => decode(`CQ W${i}AA EN37`, { slot: "251220_061600" }));
    t.change(() => ({ decodes: [target], lastSlot: { slot: SLOT, slot_ms: 0, count: 1, elapsed_ms: 0 } }));
    t.actions.runPhoneCommand({ type: "call", cmd_id: 1, target_call: "K1ABC", decode_id: 1, slot: "odd", audio_hz: 0 });
    expect(t.store.get().qso).toMatchObject({ dx: "K1ABC", dxGrid: "FN31" });
    expect(t.store.get().settings.rx_freq).toBe(1234);
    t.change(() => ({ decodes: later, lastSlot: { slot: "251220_061600", slot_ms: 0, count: 1, elapsed_ms: 0 } }));
    t.change(() => ({ heard: { K1ABC: { call: "K1ABC", grid: "FN42", snr: 0, freq: 900, slot_ms: 0, count: 1, cq: true } } }));
    t.actions.runPhoneCommand({ type: "call", cmd_id: 2, target_call: "K1ABC", decode_id: 1, slot: "odd", audio_hz: 0 });
    expect(t.store.get().qso).toMatchObject({ dx: "K1ABC", dxGrid: "FN42" });
    expect(t.calls("wyrapp_ack").map((a) => a.ok)).toEqual([true, true]);
  });
});

describe("the phone's contact", () => {
  it("marks its transmissions as the phone's until it is disarmed, and leaves the operator's own unmarked", async () => {
    const t = started();
    t.change((s) => ({ settings: { ...s.settings, wyrapp: { ...s.settings.wyrapp, allow_tx: true }, radio: { ...s.settings.radio, ptt: "vox" } }, rig: ONLINE }));
    await t.settle(1000);
    const marks = () => t.calls("tx_start").map((a) => (a.req as { from_phone?: boolean }).from_phone ?? false);
    t.actions.runPhoneCommand({ type: "call", cmd_id: 1, target_call: "K1ABC", decode_id: 0, slot: "odd", audio_hz: 1500 });
    expect(t.store.get()).toMatchObject({ phoneCall: "K1ABC", armed: true });
    expect(marks()).toEqual([true]);
    t.actions.setArmed(false);
    expect(t.store.get().phoneCall).toBeNull();
    t.actions.callStation("W9XYZ", "EN37", null);
    expect(marks()).toEqual([true, false]);
  });

  it("is not marked when the sequencer refuses the Call", async () => {
    const t = started();
    t.change((s) => ({ settings: { ...s.settings, station: { ...s.settings.station, grid: "" }, wyrapp: { ...s.settings.wyrapp, allow_tx: true } }, rig: ONLINE }));
    await t.settle(1000);
    t.actions.runPhoneCommand({ type: "call", cmd_id: 1, target_call: "K1ABC", decode_id: 0, slot: "odd", audio_hz: 1500 });
    expect(t.store.get()).toMatchObject({ phoneCall: null, armed: false });
    expect(t.calls("wyrapp_ack")).toEqual([{ cmdId: 1, ok: true, error: null }]);
  });
});

describe("the settings watcher", () => {
  it("sends the settings 300 ms after the last change, and not again for the same", async () => {
    const t = started();
    await t.settle(1000);
    const arm = (secs: number) => t.change((s) => ({ settings: { ...s.settings, wyrapp: { ...s.settings.wyrapp, max_arm_secs: secs } } }));
    expect(t.calls("wyrapp_configure")).toEqual([{ enabled: false, allowTx: false, maxArmSecs: 300, callsign: "G4XYZ" }]);
    arm(600);
    await t.settle(200);
    arm(120);
    await t.settle(299);
    expect(t.calls("wyrapp_configure")).toHaveLength(1);
    await t.settle(1);
    expect(t.calls("wyrapp_configure").map((a) => a.maxArmSecs)).toEqual([300, 120]);
    arm(600);
    arm(120);
    await t.settle(1000);
    expect(t.calls("wyrapp_configure")).toHaveLength(2);
  });
});

describe("in the main window", () => {
  it("runs the operator's Halt on a halt notice, which tells the back end", async () => {
    const t = await startWith({ ...BUILT, wyrapp_state: CONNECTED, wyrapp_configure: CONNECTED, wyrapp_publish: null, wyrapp_local_halt: null, tx_halt: null });
    t.emit("wyrapp-halt", "phone_lost");
    t.emit("wyrapp-log", "Remote - TX stopped: phone lost");
    await vi.advanceTimersByTimeAsync(0);
    expect(t.names()).toContain("wyrapp_local_halt");
    expect(t.store.get().seq.map((e) => e.text)).toEqual(expect.arrayContaining(["Halted", "Remote - TX stopped: phone lost"]));
    t.stop();
  });

  it("does not start in the browser demonstration", async () => {
    const t = await startWith({ ...BUILT, wyrapp_state: CONNECTED }, true);
    expect(t.names()).not.toContain("wyrapp_state");
    t.stop();
  });
});
