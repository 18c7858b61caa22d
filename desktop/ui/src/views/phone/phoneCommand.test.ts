import { describe, expect, it, vi } from "vitest";
import { freshState } from "../../app/testPage";
import type { JsonObject } from "../../app/call";
import type { AppState } from "../../app/joined";
import type { TaggedDecode } from "../operate/decodeList";
import { decode } from "./testDecodes";
import { alertRulesOf, NO_RIG, NO_TARGET, refusalLine, runPhoneCommand, TX_NOT_ALLOWED, UNKNOWN_COMMAND, UNKNOWN_FREQ, FT2_REFUSED } from "./phoneCommand";

const ONLINE = { connected: true, online: true, freq_hz: 14_074_000, mode: "USB", tx: false, name: "", detail: "" };

function run(cmd: JsonObject, over: { allowTx?: boolean; rig?: AppState["rig"]; decodes?: Record<number, TaggedDecode>; ft4?: boolean } = {}) {
  const s = freshState();
  const state = {
    ...s,
    settings: { ...s.settings, mode: over.ft4 ? "FT4" : "FT8", wyrapp: { ...s.settings.wyrapp, allow_tx: over.allowTx ?? true } } as AppState["settings"],
    rig: over.rig === undefined ? ONLINE : over.rig,
    heard: { K1ABC: { call: "K1ABC", grid: "FN42", snr: -5, freq: 900, slot_ms: 1, count: 1, cq: true } },
  };
  const setAlertRules = vi.fn();
  const done: unknown[][] = [];
  const record = (name: string) => (...args: unknown[]) => void done.push([name, ...args]);
  const actions = { setBand: record("setBand"), setMode: record("setMode"), selectCall: record("selectCall"), callStation: record("callStation") };
  const outcome = runPhoneCommand(cmd, { state, actions, decode: (id) => over.decodes?.[id], setAlertRules, markPhoneCall: record("markPhoneCall") });
  return { outcome, done, setAlertRules };
}

describe("band, frequency and mode", () => {
  it.each<[string, JsonObject, boolean, unknown[][], string | null, boolean]>([
    ["a band in capitals with blanks", { type: "set_band", band: "  20M " }, false, [["setBand", "20m", 14074]], null, false],
    ["a band's FT4 dial", { type: "set_band", band: "40m" }, true, [["setBand", "40m", 7047.5]], null, false],
    ["a band not in the plan", { type: "set_band", band: " 2m" }, false, [], 'The Decoder doesn\'t know the band " 2m".', true],
    ["14,074,000 Hz", { type: "set_freq", freq_hz: 14_074_000 }, false, [["setBand", "20m", 14074]], null, false],
    ["14,500,000 Hz", { type: "set_freq", freq_hz: 14_500_000 }, false, [["setBand", "20m", 14500]], null, false],
    ["7,047,500 Hz, unrounded", { type: "set_freq", freq_hz: 7_047_500 }, false, [["setBand", "40m", 7047.5]], null, false],
    ["16,000,000 Hz", { type: "set_freq", freq_hz: 16_000_000 }, false, [], UNKNOWN_FREQ, true],
    ["0 Hz", { type: "set_freq", freq_hz: 0 }, false, [], UNKNOWN_FREQ, true],
    ["ft4", { type: "set_mode", mode: "ft4" }, false, [["setMode", "FT4"]], null, false],
    ["ft8", { type: "set_mode", mode: "ft8" }, true, [["setMode", "FT8"]], null, false],
    ["ft2, refused and followed by a status", { type: "set_mode", mode: "ft2" }, false, [], FT2_REFUSED, false],
    ["a waterfall request, answered as done", { type: "request_waterfall", every_n_cycles: 2 }, false, [], null, false],
    ["a command the page does not know", { type: "take_over" }, false, [], UNKNOWN_COMMAND, false],
  ])("%s", (_label, cmd, ft4, done, error, early) => {
    const r = run({ cmd_id: 1, ...cmd }, { ft4 });
    expect(r.done).toEqual(done);
    expect(r.outcome).toEqual({ error, early });
  });
});

describe("call", () => {
  const D = decode("CQ K1ABC FN31", { freq: 1234, slot_ms: 15_000 });

  it.each<[string, JsonObject, Parameters<typeof run>[1], string]>([
    ["an empty target", { target_call: "  " }, {}, NO_TARGET],
    ["a missing target", {}, {}, NO_TARGET],
    ["transmit not allowed, before the rig is looked at", { target_call: "K1ABC" }, { allowTx: false, rig: null }, TX_NOT_ALLOWED],
    ["no rig", { target_call: "K1ABC" }, { rig: null }, NO_RIG],
    ["a rig offline", { target_call: "K1ABC" }, { rig: { ...ONLINE, online: false } }, NO_RIG],
  ])("refuses %s", (_label, cmd, over, error) => {
    const r = run({ type: "call", cmd_id: 3, decode_id: 1, audio_hz: 0, ...cmd }, { decodes: { 1: D }, ...over });
    expect(r.outcome).toEqual({ error, early: true });
    expect(r.done).toEqual([]);
  });

  it.each<[string, JsonObject, unknown[][]]>([
    ["a known decode: its locator, slot and audio frequency", { target_call: " k1abc", decode_id: 1, audio_hz: 0 },
      [["selectCall", "K1ABC", 1234], ["markPhoneCall", "K1ABC"], ["callStation", "K1ABC", "FN31", 15_000]]],
    ["the phone's audio frequency first", { target_call: "K1ABC", decode_id: 1, audio_hz: 1700, slot: "odd" },
      [["selectCall", "K1ABC", 1700], ["markPhoneCall", "K1ABC"], ["callStation", "K1ABC", "FN31", 15_000]]],
    ["a decode no longer known: the heard locator, no slot", { target_call: "K1ABC", decode_id: 99, audio_hz: 0 },
      [["selectCall", "K1ABC", undefined], ["markPhoneCall", "K1ABC"], ["callStation", "K1ABC", "FN42", null]]],
    ["a station never heard", { target_call: "W9XYZ", decode_id: 99, audio_hz: 0 },
      [["selectCall", "W9XYZ", undefined], ["markPhoneCall", "W9XYZ"], ["callStation", "W9XYZ", null, null]]],
  ])("calls with %s", (_label, cmd, done) => {
    const r = run({ type: "call", cmd_id: 3, ...cmd }, { decodes: { 1: D } });
    expect(r.outcome).toEqual({ error: null, early: false });
    expect(r.done).toEqual(done);
  });
});

describe("alert rules", () => {
  it("replaces them whole, taking lists only as lists", () => {
    const r = run({ type: "set_alert_rules", cmd_id: 4, new_dxcc: true, new_grid: false, calling_me: true, watched_calls: ["K1ABC", 7], bands: "20m", quiet_hours: { start_hhmm: 2200, end_hhmm: 700 } });
    expect(r.outcome.error).toBeNull();
    expect(r.setAlertRules).toHaveBeenCalledWith({
      new_dxcc: true, new_grid: false, calling_me: true, watched_calls: ["K1ABC", "7"], bands: [], quiet_hours: { start_hhmm: 2200, end_hhmm: 700 },
    });
    expect(alertRulesOf({ quiet_hours: null, watched_calls: null }).quiet_hours).toBeNull();
  });
});

it("writes a refusal for the sequence log without its closing full stop", () => {
  expect(refusalLine(NO_TARGET)).toBe("Remote - failed: No station to call");
  expect(refusalLine("Odd text")).toBe("Remote - failed: Odd text");
});
