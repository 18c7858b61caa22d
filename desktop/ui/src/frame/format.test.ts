import { describe, expect, it } from "vitest";
import { freshState } from "../app/testPage";
import { ageText, badgeCount, groupedMhz, slotClock } from "./format";
import { callingYou, levelMeter, slotBars, statePill } from "./statusText";

describe("slot clock", () => {
  it.each([
    // t, slot length, into, leftMs, parity
    [1700000017500, 15000, 0.5, 7500, 0],
    [1700000017500, 7500, 0, 7500, 1],
    [1700000024999, 15000, 14999 / 15000, 1, 0],
  ])("%d in %d ms slots", (t, slot, into, leftMs, parity) => {
    expect(slotClock(t, slot)).toEqual({ t, slot, into, leftMs, parity });
  });
});

describe("formats", () => {
  it.each([
    [14074, 6, "14.074.000"],
    [7074.5, 6, "7.074.500"],
    [14074, 3, "14.074"],
    [14074, 0, "14"],
  ])("dial %d kHz with %d digits is %s", (khz, digits, text) => {
    expect(groupedMhz(khz, digits)).toBe(text);
  });

  it.each([
    [0, "0"],
    [999, "999"],
    [1050, "999+"],
  ])("badge %d", (n, text) => expect(badgeCount(n)).toBe(text));

  it.each([
    [89_000, "89 s ago"],
    [90_000, "2 min ago"],
    [89 * 60_000, "89 min ago"],
    [3 * 3600_000, "3 h ago"],
  ])("age %d", (ms, text) => expect(ageText(ms)).toBe(text));
});

describe("state pill", () => {
  const base = { rx: { running: false, state: "stopped", message: "" }, decoding: false, udp: {} };
  it.each([
    [{ ...base, sourceMode: "udp" as const, udp: { listening: true, client: "JTDX", address: "127.0.0.1:2237", lastMs: 0 } }, 31_000, "JTDX went quiet", "warn"],
    [{ ...base, sourceMode: "udp" as const, udp: { listening: true, client: "JTDX", address: "", lastMs: 0 } }, 30_000, "JTDX · UDP", "ok"],
    [{ ...base, sourceMode: "udp" as const, udp: { listening: true } }, 0, "Waiting for JTDX / WSJT-X / MSHV on …", "warn"],
    [{ ...base, sourceMode: "udp" as const }, 0, "UDP input stopped", "dim"],
    [{ ...base, sourceMode: "live" as const, rx: { running: false, state: "error", message: "" } }, 0, "Decoder error", "bad"],
    [{ ...base, sourceMode: "live" as const, rx: { running: false, state: "error", message: "audio input device not found" } }, 0, "audio input device not found", "bad"],
    [{ ...base, sourceMode: "live" as const, rx: { running: true, state: "running", message: "" }, decoding: true }, 0, "Decoding", "ok"],
    [{ ...base, sourceMode: "live" as const }, 0, "Stopped", "dim"],
  ])("%#", (state, now, text, tone) => {
    expect(statePill(state, now)).toEqual({ text, tone });
  });
});

describe("calling you", () => {
  it("counts the newest slot's decodes that begin with the own call", () => {
    const s = freshState();
    s.settings.station.call = "dl2/xyz";
    const d = (slot_ms: number, message: string) => ({ slot: "", slot_ms, snr: 0, dt: 0, freq: 0, message, ap: null, method: "bp" as const, matches: 0, sync: 0, tag_mode: "FT8", tag_band: "20m" });
    s.decodes = [d(15, "DL2XYZ G4ABC IO91"), d(30, "DL2XYZ K1ABC R-10"), d(30, "DL2XYZAB K1ABC"), d(30, "CQ K1ABC FN42")];
    expect(callingYou(s)).toBe(1);
  });
});

describe("level meter and slot bars", () => {
  it.each([
    [0.5, 0.5, false],
    [0.9, 0.9, false],
    [0.95, 0.95, true],
    [1.7, 1, true],
    [null, 0, false],
  ])("peak %s fills %d, clipping %s", (peak, fill, clipping) => expect(levelMeter(peak)).toEqual({ fill, clipping }));

  it("shows the last 24 slots, the newest fully opaque, heights against the largest count", () => {
    const bars = slotBars(Array.from({ length: 30 }, (_, i) => i));
    expect(bars).toHaveLength(24);
    expect([bars[0].height, bars[23].height, bars[0].opacity, bars[23].opacity]).toEqual([3 + (6 / 29) * 14, 17, 0.35, 1]);
  });

  it("counts of 0 give bars 3 px high", () => {
    expect(slotBars([0, 0, 0]).map((b) => b.height)).toEqual([3, 3, 3]);
  });
});
