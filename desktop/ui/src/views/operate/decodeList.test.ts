import { describe, expect, it } from "vitest";
import { appendDecode, listBounds, mergeGrid, updateHeard } from "./decodeList";
import { parseMessage } from "./parseMessage";
import type { DecodeRecord } from "./receiveCommands";
import { createWaterfallStore } from "./waterfallStore";

const decode = (message: string, over: Partial<DecodeRecord> = {}): DecodeRecord => ({
  slot: "231114_221330", slot_ms: 1_700_000_010_000, snr: -10, dt: 0.1, freq: 1200, message, ap: null, method: "bp", matches: 70, sync: 10, ...over,
});

describe("decode list bounds", () => {
  it.each([
    // table_rows, table_keep, low power, size, keep
    [1000, 500, false, 1000, 500],
    [1000, 500, true, 300, 150],
    [200, 500, false, 200, 100],
    [1, 500, false, 1, 1],
    [1000, undefined, false, 1000, 500],
  ])("%d rows keeping %s, low power %s: cut at %d to %d", (table_rows, table_keep, low_power, size, keep) => {
    expect(listBounds({ table_rows, table_keep, low_power })).toEqual({ size, keep });
  });

  it("grows to the size, then the next decode leaves keep + 1, newest last", () => {
    const bounds = listBounds({ table_rows: 1000, table_keep: 500, low_power: false });
    let list: number[] = [];
    for (let i = 0; i < 1000; i++) list = appendDecode(list, i, bounds);
    expect(list).toHaveLength(1000);
    list = appendDecode(list, 1000, bounds);
    expect([list.length, list[0], list.at(-1)]).toEqual([501, 500, 1000]);
  });

  it("in low-power mode is cut back to 151", () => {
    const bounds = listBounds({ table_rows: 1000, table_keep: 500, low_power: true });
    let list: number[] = [];
    for (let i = 0; i < 301; i++) list = appendDecode(list, i, bounds);
    expect(list).toHaveLength(151);
  });
});

describe("stations heard", () => {
  it.each([
    [null, "FN42", "FN42"],
    ["FN42", null, "FN42"],
    ["FN42", "FN42AB", "FN42AB"],
    ["FN42AB", "FN42", "FN42AB"],
    ["FN42AB", "IO91", "IO91"],
  ])("stored %s and new %s give %s", (stored, fresh, merged) => expect(mergeGrid(stored, fresh)).toBe(merged));

  it("counts a sender's decodes, keeps the newest figures and remembers a CQ", () => {
    let heard = {};
    for (const [message, snr] of [["CQ K1ABC FN42", -5], ["G4XYZ K1ABC -07", -9], ["K1ABC G4XYZ R-12", -1]] as const) {
      heard = updateHeard(heard, decode(message, { snr }), parseMessage(message));
    }
    expect(heard).toEqual({
      K1ABC: { call: "K1ABC", grid: "FN42", snr: -9, freq: 1200, slot_ms: 1_700_000_010_000, count: 2, cq: true },
      G4XYZ: { call: "G4XYZ", grid: null, snr: -1, freq: 1200, slot_ms: 1_700_000_010_000, count: 1, cq: false },
    });
  });

  it("a message without a sender changes nothing", () => {
    const heard = {};
    expect(updateHeard(heard, decode("TNX"), parseMessage("TNX"))).toBe(heard);
  });
});

describe("waterfall ring", () => {
  it("times a batch's rows 200 ms apart ending at t_ms and tells its subscribers", () => {
    const ring = createWaterfallStore(900);
    const heard: number[][] = [];
    ring.subscribe((rows) => heard.push(rows.map((r) => r.t_ms)));
    ring.push([[1], [2], [3]], 1_000_000);
    expect(ring.history().map((r) => r.t_ms)).toEqual([999_600, 999_800, 1_000_000]);
    expect(heard).toEqual([[999_600, 999_800, 1_000_000]]);
  });

  it("keeps the newest 900 rows", () => {
    const ring = createWaterfallStore(900);
    for (let i = 0; i < 901; i++) ring.push([[i % 256]], i * 200);
    expect([ring.history().length, ring.history()[0].t_ms]).toEqual([900, 200]);
  });
});
