import { describe, expect, it } from "vitest";
import { createEventHandlers } from "../../app/parts";
import { BUILT, testStore } from "../../app/testPage";

function receiving() {
  const t = testStore(BUILT);
  return { ...t, handlers: createEventHandlers({ store: t.store, actions: t.actions, closeRequested: () => undefined }) };
}

describe("receive events", () => {
  const d = (message: string, slot_ms = 1_700_000_010_000) => ({
    slot: "231114_221330", slot_ms, snr: -7, dt: 0.1, freq: 1234, message, ap: null, method: "bp" as const, matches: 70, sync: 9,
  });

  it("tags each decode with the mode and band, and notes calls to the own call in the sequence log", () => {
    const r = receiving();
    r.actions.changeSettings((s) => void (s.station.call = "G4XYZ"));
    r.handlers["slot-decoding"]!({ slot: "231114_221330", slot_ms: 1_700_000_010_000 });
    r.handlers.decode!(d("CQ K1ABC FN42"));
    r.handlers.decode!(d("G4XYZ K1ABC -07"));
    const s = r.store.get();
    expect(s.decoding).toBe(true);
    expect(s.decodes.map((x) => [x.message, x.tag_mode, x.tag_band])).toEqual([["CQ K1ABC FN42", "FT8", "20m"], ["G4XYZ K1ABC -07", "FT8", "20m"]]);
    expect(s.heard.K1ABC).toMatchObject({ count: 2, cq: true, grid: "FN42" });
    expect(s.seq.map((e) => [e.dir, e.text, e.snr])).toEqual([["rx", "G4XYZ K1ABC -07", -7]]);
  });

  it("keeps the last slot's summary and the last 60 of them", () => {
    const r = receiving();
    for (let i = 0; i < 61; i++) r.handlers["slot-done"]!({ slot: "s", slot_ms: i * 15_000, count: i, elapsed_ms: 800 });
    const s = r.store.get();
    expect([s.decoding, s.lastSlot?.count, s.history.length, s.history[0].count]).toEqual([false, 60, 60, 1]);
  });

  it("a peer's reply selects the station at the decode's frequency", () => {
    const r = receiving();
    r.handlers.decode!(d("CQ K1ABC FN42"));
    r.handlers["udp-reply"]!({ message: "CQ K1ABC FN42", df: 1236, snr: -7, dt: 0.1, ms_since_midnight: 0 });
    expect([r.store.get().selectedCall, r.store.get().settings.rx_freq]).toEqual(["K1ABC", 1234]);
  });
});
