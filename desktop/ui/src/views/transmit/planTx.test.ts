import { describe, expect, it } from "vitest";
import { clearFrequencyCases } from "./testRows";
import { findClearFrequency } from "./clearFrequency";
import { planDecision, txRequest, type PlanState } from "./planTx";
import { fresh } from "./seqSteps";
import { slotParity, targetSlot, txParity } from "./slots";

const FT8 = 15_000;
const FT4 = 7_500;
const EVEN = 1000 * FT8;

describe("slots", () => {
  it.each([
    ["1.9 s into an even slot targets it", EVEN + 1900, 0, FT8, 1000],
    ["2.1 s into it targets the next even slot", EVEN + 2100, 0, FT8, 1002],
    ["an odd slot targets the following one", EVEN + FT8 + 5000, 0, FT8, 1002],
    ["odd parity from an even slot", EVEN + 100, 1, FT8, 1001],
    ["FT4 1.0 s into its slot", 2000 * FT4 + 1000, 0, FT4, 2000],
    ["FT4 1.1 s into its slot", 2000 * FT4 + 1100, 0, FT4, 2002],
  ] as const)("%s", (_name, now, parity, slotMs, slot) => expect(targetSlot(now, parity, slotMs)).toBe(slot));

  it.each([
    [0, "odd", 1],
    [1, "even", 0],
    [null, "auto", 0],
    [null, "even", 0],
    [null, "odd", 1],
  ] as const)("the station's parity %s with setting %s sends in %s", (dx, setting, q) => expect(txParity(dx, setting)).toBe(q));

  it("FT8 odd slots start at :15 and :45", () => {
    expect([0, 15, 30, 45].map((s) => slotParity(Date.UTC(2026, 0, 1, 12, 0, s), FT8))).toEqual([0, 1, 0, 1]);
  });
});

const TX = { call: "W9XYZ", ptt: "vox", tx_delay_ms: 200, tx_level: 70, output: "", tx_freq: 1500, ft4: false };

function state(change: Partial<PlanState> = {}): PlanState {
  return {
    live: true,
    armed: true,
    qso: fresh({ phase: "calling", dx: "K1ABC", tx: "K1ABC W9XYZ EN37", dxParity: 0 }),
    txState: null,
    txQueued: null,
    activityMs: EVEN,
    nowMs: EVEN + 14_500,
    slotMs: FT8,
    watchdogMin: 6,
    parity: "auto",
    rigConnected: false,
    tx: TX,
    ...change,
  };
}

describe("planning a transmission", () => {
  it("sends the message opposite the station's parity", () => {
    const d = planDecision(state());
    expect(d).toEqual({
      kind: "send",
      req: { message: "K1ABC W9XYZ EN37", freq_hz: 1500, level: 70, output: null, ptt: "vox", ptt_delay_ms: 200, parity: 1, ft4: false },
      queued: { slot: 1001, msg: "K1ABC W9XYZ EN37", at: EVEN + 14_500 },
    });
  });

  it.each<[string, Partial<PlanState>]>([
    ["not live", { live: false }],
    ["not armed", { armed: false }],
    ["nothing to send", { qso: fresh({ phase: "idle" }) }],
    ["on the air", { txState: "tx" }],
    ["the same request waiting for its slot", { txState: "waiting", txQueued: { slot: 1001, msg: "K1ABC W9XYZ EN37", at: EVEN } }],
    ["the same request within 1.5 s", { txQueued: { slot: 1001, msg: "K1ABC W9XYZ EN37", at: EVEN + 13_100 } }],
  ])("sends nothing when %s", (_name, change) => expect(planDecision(state(change))).toEqual({ kind: "none" }));

  it("repeats a request the back end has not taken up after 1.5 s, and a changed message at once", () => {
    expect(planDecision(state({ txQueued: { slot: 1001, msg: "K1ABC W9XYZ EN37", at: EVEN + 12_900 } })).kind).toBe("send");
    expect(planDecision(state({ txState: "waiting", txQueued: { slot: 1001, msg: "K1ABC W9XYZ -10", at: EVEN + 14_400 } })).kind).toBe("send");
  });

  it("the watchdog stops after 6 minutes without an operator action", () => {
    expect(planDecision(state({ nowMs: EVEN + 6 * 60_000 }))).toMatchObject({ kind: "send" });
    expect(planDecision(state({ nowMs: EVEN + 6 * 60_000 + 1 }))).toEqual({
      kind: "stop",
      text: "Watchdog: no operator activity for 6 minutes, so transmitting was stopped.",
    });
  });

  it("PTT by CAT without a connected rig stops transmitting", () => {
    expect(planDecision(state({ tx: { ...TX, ptt: "cat" } }))).toEqual({
      kind: "stop",
      text: "PTT is set to CAT but the rig is not connected. Connect it in Settings > Radio & PTT, or switch PTT to VOX.",
    });
    expect(planDecision(state({ tx: { ...TX, ptt: "cat" }, rigConnected: true })).kind).toBe("send");
  });

  it("clamps the audio frequency and builds a tune request", () => {
    expect(txRequest({ ...TX, tx_freq: 2800, output: "USB Audio", ptt: "cat" }, "", null, 5)).toEqual({
      message: "", freq_hz: 2500, level: 70, output: "USB Audio", ptt: "cat", ptt_delay_ms: 200, parity: null, ft4: false, tune_s: 5,
    });
  });
});

describe("clear frequency", () => {
  it.each(clearFrequencyCases())("%s", (_name, rows, expected) => expect(findClearFrequency(rows, 100, 3000)).toBe(expected));
});
