import { describe, expect, it } from "vitest";
import { freshState } from "../../app/testPage";
import type { AppState } from "../../app/joined";
import type { TaggedDecode } from "../operate/decodeList";
import type { RigStatus } from "../operate/transmitCommands";
import {
  cycleMessages,
  inQuietHours,
  needTag,
  slotIdMs,
  statusMessage,
  txStateMessage,
  type AlertRules,
  type CycleInput,
} from "./phoneMessages";
import { decode, SLOT, SLOT_MS } from "./testDecodes";

const RIG: RigStatus = { connected: true, online: true, freq_hz: 14_074_123.4, mode: "USB", tx: false, name: "", detail: "" };

/** A station on 20 m that has worked K1ABC (USA, FN42) and JA1XYZ (Japan), both on 20 m. */
function world(over: { call?: string; band?: [string, number]; mode?: string; rig?: RigStatus | null; allowTx?: boolean; worked?: boolean } = {}): AppState {
  const s = freshState();
  const [name, dial_khz] = over.band ?? ["20m", 14074];
  const known = over.worked ?? true;
  return {
    ...s,
    settings: {
      ...s.settings,
      station: { ...s.settings.station, call: over.call ?? "g4xyz " },
      band: { ...s.settings.band, name, dial_khz },
      mode: over.mode ?? "FT8",
      wyrapp: { ...s.settings.wyrapp, allow_tx: over.allowTx ?? false },
    },
    rig: over.rig === undefined ? null : over.rig,
    worked: known ? { K1ABC: 1, JA1XYZ: 1 } : {},
    dxccBands: known ? { USA: ["20m"], Japan: ["20m"] } : {},
    workedGrids: known ? { FN42: 1 } : {},
  };
}

const RULES: AlertRules = { new_dxcc: true, new_grid: true, calling_me: true, watched_calls: [], bands: [], quiet_hours: null };

function cycle(s: AppState, decodes: TaggedDecode[], over: Partial<CycleInput> = {}) {
  let alert = 1;
  return cycleMessages(s, { slot: SLOT, decodes: decodes.map((d, i) => [d, i + 1] as const), rules: RULES, hhmm: 1200, nowMs: 42, alertId: () => alert++, ...over });
}

describe("the cycle's numbers", () => {
  it("rounds halves up, tenths for dt, and clamps the audio frequency", () => {
    const { cycle: c } = cycle(world(), [
      decode("CQ K1ABC FN42", { snr: -7.5, dt: 0.25, freq: 70_000 }),
      decode("CQ K1ABC FN42", { snr: 2.5, dt: -0.25, freq: -3 }),
      decode("CQ K1ABC FN42", { snr: -7.6, dt: 1.04, freq: 1499.5 }),
    ]);
    expect(c.decodes.map((d) => [d.snr_db, d.dt, d.audio_hz])).toEqual([
      [-7, 0.3, 65535],
      [3, -0.2, 0],
      [-8, 1, 1500],
    ]);
  });

  it.each<[string, RigStatus | null, [string, number], number]>([
    ["no rig", null, ["20m", 14074], 14_074_000],
    ["a rig offline", { ...RIG, online: false }, ["20m", 14074], 14_074_000],
    ["a rig reporting 0 Hz", { ...RIG, freq_hz: 0 }, ["20m", 14074], 14_074_000],
    ["a fractional dial", null, ["40m", 7047.5], 7_047_500],
    ["the rig's own frequency", RIG, ["20m", 14074], 14_074_123],
  ])("freq_hz with %s", (_label, rig, band, hz) => {
    const s = world({ rig, band });
    expect(cycle(s, []).cycle.freq_hz).toBe(hz);
    expect(statusMessage(s).freq_hz).toBe(hz);
  });

  it.each<[string, TaggedDecode[], string, number]>([
    ["the first decode's slot time", [decode("CQ K1ABC FN42", { slot_ms: 123 })], SLOT, 123],
    ["an empty slot: its id", [], SLOT, SLOT_MS],
    ["an empty slot with an id of another form: now", [], "slot-7", 42],
    ["an id naming no day: now", [], "250231_000000", 42],
  ])("slot_start_ms from %s", (_label, decodes, slot, ms) => {
    const { cycle: c } = cycle(world(), decodes, { slot });
    expect(c.slot_start_ms).toBe(ms);
    expect(c.decodes).toHaveLength(decodes.length);
  });

  it("reads slot ids in the years 2000 to 2099", () => {
    expect(slotIdMs("000101_000000")).toBe(Date.UTC(2000, 0, 1));
    expect(slotIdMs("991231_235945")).toBe(Date.UTC(2099, 11, 31, 23, 59, 45));
    expect(slotIdMs("991231_246000")).toBeNull();
  });
});

describe("the decode record", () => {
  it("writes every key in order, with the sender's country code", () => {
    const { cycle: c } = cycle(world({ mode: "FT4" }), [decode("QRZ DL1ABC JO62")]);
    expect(JSON.stringify(c)).toBe(
      `{"type":"cycle","mode":"ft4","band":"20m","freq_hz":14074000,"slot_start_ms":${SLOT_MS},"decodes":[` +
        `{"id":1,"snr_db":-10,"dt":0.1,"audio_hz":1500,"message":"QRZ DL1ABC JO62","from_call":"DL1ABC","to_call":null,"grid":"JO62","country":"DE",` +
        `"flags":{"is_cq":true,"calling_me":false,"new_dxcc":true,"new_grid":false,"new_band_slot":false,"worked_before":false}}]}`,
    );
  });

  it.each<[string, string, Partial<Record<string, boolean>>, string | null]>([
    ["a call to the own call typed in lower case with a blank", "G4XYZ K1ABC FN42", { calling_me: true, worked_before: true }, "US"],
    ["a call to another station", "G4ABC K1ABC -05", { worked_before: true }, "US"],
    ["a sender in a new square", "G4ABC W1AW FN31", { new_grid: true }, "US"],
    ["a free text has no sender", "TNX 73 GL", {}, null],
  ])("%s", (_label, message, flags, country) => {
    const [d] = cycle(world(), [decode(message)]).cycle.decodes;
    expect(d.country).toBe(country);
    expect(d.flags).toEqual({ is_cq: false, calling_me: false, new_dxcc: false, new_grid: false, new_band_slot: false, worked_before: false, ...flags });
  });

  it("with nothing worked sets no need flag and raises no need alert", () => {
    const { cycle: c, alerts } = cycle(world({ worked: false }), [decode("CQ DL1ABC JO62"), decode("CQ K1ABC FN31")]);
    expect(c.decodes.map((d) => d.flags)).toEqual(c.decodes.map(() => expect.objectContaining({ new_dxcc: false, new_grid: false, new_band_slot: false, worked_before: false })));
    expect(alerts).toEqual([]);
  });
});

describe("needTag", () => {
  it.each<[string, string, string | null, string, string | null]>([
    ["an entity never worked", "DL1ABC", "JO62", "20m", "dxcc"],
    ["an entity worked on another band", "JA2ABC", "PM95", "40m", "band"],
    ["a new square", "W1AW", "FN31", "20m", "grid"],
    ["a worked call", "K1ABC", "FN42", "20m", "wkd"],
    ["a worked call's portable form", "K1ABC/P", null, "20m", "wkd"],
    ["a new call in a worked square", "W1AW", "fn42", "20m", "new"],
  ])("%s", (_label, call, grid, band, tag) => {
    expect(needTag(call, grid, band, world())).toBe(tag);
  });
});

describe("alerts", () => {
  it.each<[string, Partial<AlertRules>, string[], [string, string][]]>([
    ["calling me from a new entity raises only calling_me", {}, ["G4XYZ DL1ABC JO62"], [["calling_me", "DL1ABC"]]],
    ["new entity without the calling_me rule", { calling_me: false }, ["G4XYZ DL1ABC JO62"], [["new_dxcc", "DL1ABC"]]],
    ["a new square", {}, ["CQ W1AW FN31"], [["new_grid", "W1AW"]]],
    ["a watched call, upper-cased", { watched_calls: ["k1abc"] }, ["CQ K1ABC FN42"], [["watched_call", "K1ABC"]]],
    ["a watched call is whole, not a pattern", { watched_calls: ["K1"] }, ["CQ K1ABC FN42"], []],
    ["another band than the rules'", { bands: ["40m"] }, ["CQ DL1ABC JO62"], []],
    ["the rules' band", { bands: ["40m", "20m"] }, ["CQ DL1ABC JO62"], [["new_dxcc", "DL1ABC"]]],
    ["one per decode, every decode", {}, ["CQ DL1ABC JO62", "CQ DL1ABC JO62", "CQ K1ABC FN42"], [["new_dxcc", "DL1ABC"], ["new_dxcc", "DL1ABC"]]],
  ])("%s", (_label, rules, messages, expected) => {
    const { alerts } = cycle(world(), messages.map((m) => decode(m, { snr: -3.5 })), { rules: { ...RULES, ...rules } });
    expect(alerts.map((a) => [a.reason, a.call])).toEqual(expected);
    alerts.forEach((a, i) => expect(a).toMatchObject({ type: "alert", id: i + 1, band: "20m", snr_db: -3, detail: messages[i] }));
  });

  it("needs the phone's rules", () => {
    expect(cycle(world(), [decode("G4XYZ DL1ABC JO62")], { rules: null }).alerts).toEqual([]);
  });

  it("stays quiet in the quiet hours, wrapping midnight", () => {
    const quiet = { ...RULES, quiet_hours: { start_hhmm: 2200, end_hhmm: 700 } };
    const at = (hhmm: number) => cycle(world(), [decode("CQ DL1ABC JO62")], { rules: quiet, hhmm }).alerts.length;
    expect([at(2330), at(659), at(700), at(2159)]).toEqual([0, 0, 1, 1]);
  });
});

describe("inQuietHours", () => {
  it.each<[string, [number, number] | null, number, boolean]>([
    ["none", null, 300, false],
    ["inside a daytime span", [900, 1700], 900, true],
    ["at a daytime span's end", [900, 1700], 1700, false],
    ["after midnight of a span across it", [2200, 700], 659, true],
    ["before midnight of a span across it", [2200, 700], 2330, true],
    ["at the end of a span across midnight", [2200, 700], 700, false],
    ["equal start and end", [1200, 1200], 1200, false],
  ])("%s", (_label, span, hhmm, quiet) => {
    expect(inQuietHours(span && { start_hhmm: span[0], end_hhmm: span[1] }, hhmm)).toBe(quiet);
  });
});

describe("status and transmission state", () => {
  it("says whether the phone could transmit", () => {
    const on = (rig: RigStatus | null, allowTx: boolean) => statusMessage(world({ rig, allowTx }));
    expect(on(RIG, true)).toEqual({
      type: "status", band: "20m", freq_hz: 14_074_123, mode: "ft8", rig_connected: true, tx_enabled: true,
      transmitting: false, tx_armed_remote: false, decoder_version: "1.3.10",
    });
    expect(on(RIG, false).tx_enabled).toBe(false);
    expect(on({ ...RIG, online: false }, true)).toMatchObject({ rig_connected: false, tx_enabled: false });
  });

  it.each<[string, AppState["tx"], boolean, object]>([
    ["transmitting", { state: "tx", message: "K1ABC G4XYZ IO91" }, true, { state: "transmitting", target_call: "K1ABC", message: "K1ABC G4XYZ IO91" }],
    ["transmitting without a text", { state: "tx" }, false, { state: "transmitting", target_call: "K1ABC", message: null }],
    ["armed, waiting", { state: "waiting", message: "K1ABC G4XYZ IO91" }, true, { state: "armed", target_call: null, message: null }],
    ["idle", null, false, { state: "idle", target_call: null, message: null }],
  ])("%s", (_label, tx, armed, expected) => {
    const s = { ...world(), tx, selectedCall: "K1ABC" };
    expect(txStateMessage(s, armed)).toEqual({ type: "tx_state", ...expected, reason: null });
  });
});
