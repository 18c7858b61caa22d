import { describe, expect, it } from "vitest";
import type { HeardStation } from "../operate/decodeList";
import { mergeGrid } from "../operate/decodeList";
import { classifyNeed, formatAge, rosterEntries, sortHeard, wantedCount, WANTED_MAX_AGE_S, type NeedContext } from "./roster";

const ctx = (over: Partial<NeedContext> = {}): NeedContext => ({
  worked: { K1ABC: 1, JA1XYZ: 1 },
  dxccBands: { USA: ["20m"], Japan: ["20m"] },
  workedGrids: { FN42: 1 },
  scope: "any",
  band: "40m",
  ...over,
});

describe("classifyNeed", () => {
  it.each([
    ["a never-worked entity", "DL1ABC", "JO62", ctx(), "dxcc"],
    ["an entity worked only on 20m, on 40m with scope band", "JA2ABC", "PM95", ctx({ scope: "band" }), "band"],
    ["the same with scope any and a new square", "JA2ABC", "PM95", ctx(), "grid"],
    ["a new call in a worked square", "K2XYZ", "FN42", ctx(), "new"],
    ["a worked call", "K1ABC", "FN42", ctx(), "wkd"],
    ["a portable form of a worked call", "K1ABC/P", null, ctx(), "wkd"],
    ["no grid and a new call", "W9XYZ", null, ctx(), "new"],
    ["anything while worked is empty", "DL1ABC", "JO62", ctx({ worked: {} }), null],
  ])("%s", (_name, call, grid, c, need) => {
    expect(classifyNeed(call, grid, c)).toBe(need);
  });
});

const heard = (call: string, over: Partial<HeardStation> = {}): HeardStation => ({
  call, grid: null, snr: -10, freq: 1500, slot_ms: 1_000_000, count: 1, cq: false, ...over,
});

describe("rosterEntries", () => {
  const options = { maxAgeS: 0, cqOnly: false, neededOnly: false, context: ctx(), stationGrid: "JO62" };

  it("sorts by need, then most recently heard, then by call", () => {
    const list = rosterEntries(
      {
        K1ABC: heard("K1ABC", { slot_ms: 1_000_000 }),
        W2B: heard("W2B", { slot_ms: 990_000 }),
        W2A: heard("W2A", { slot_ms: 990_000 }),
        DL1X: heard("DL1X", { slot_ms: 900_000, grid: "JO62" }),
      },
      1_000_000,
      options,
    );
    expect(list.map((e) => [e.call, e.need, e.ageS])).toEqual([
      ["DL1X", "dxcc", 100],
      ["W2A", "new", 10],
      ["W2B", "new", 10],
      ["K1ABC", "wkd", 0],
    ]);
    expect(list[0]).toMatchObject({ country: "Germany", km: 0 });
  });

  it("drops old stations, non-CQ stations and the unneeded ones when asked", () => {
    const all = { OLD: heard("K3OLD", { slot_ms: 0 }), CQ: heard("K4CQ", { cq: true }), K1ABC: heard("K1ABC") };
    const calls = (o: Partial<typeof options>) => rosterEntries(all, 1_181_000, { ...options, ...o }).map((e) => e.call);
    expect(calls({ maxAgeS: 180 })).toEqual([]);
    expect(calls({ maxAgeS: 181 }).sort()).toEqual(["K1ABC", "K4CQ"]);
    expect(calls({ cqOnly: true })).toEqual(["K4CQ"]);
    expect(calls({ neededOnly: true }).sort()).toEqual(["K3OLD", "K4CQ"]);
    expect(calls({ neededOnly: true, context: ctx({ worked: {} }) })).toEqual([]);
  });

  it("orders the Stations Heard panel, stations without distance last", () => {
    const list = rosterEntries({ A: heard("K5A", { grid: "FN42", snr: 3 }), B: heard("K5B", { snr: -20, count: 5 }), C: heard("K5C", { grid: "IO91", snr: -5 }) }, 1_000_000, options);
    expect(sortHeard(list, "closest").map((e) => e.call)).toEqual(["K5C", "K5A", "K5B"]);
    expect(sortHeard(list, "furthest").map((e) => e.call)).toEqual(["K5A", "K5C", "K5B"]);
    expect(sortHeard(list, "strongest")[0].call).toBe("K5A");
    expect(sortHeard(list, "most")[0].call).toBe("K5B");
  });
});

describe("small helpers", () => {
  it.each([[0, "0s"], [89, "89s"], [90, "2m"], [5399, "90m"], [5400, "2h"]])("age %s is %s", (s, text) => {
    expect(formatAge(s)).toBe(text);
  });

  it.each([
    ["FN31PR", "FN31", "FN31PR"],
    ["fn31", "FN31PR", "FN31PR"],
    ["FN31PR", "EM10", "EM10"],
    ["FN31", null, "FN31"],
  ])("keeps %s merged with %s as %s", (stored, fresh, merged) => {
    expect(mergeGrid(stored, fresh)).toBe(merged);
  });
});

describe("the wanted pill's count", () => {
  it("counts the stations of the last 3 minutes that would add a country, a band or a square", () => {
    const now = 1_000_000 + 200_000;
    const entries = rosterEntries(
      {
        DL1ABC: heard("DL1ABC", { slot_ms: now - 30_000 }),
        JA2ABC: heard("JA2ABC", { grid: "PM95", slot_ms: now - 60_000 }),
        K2XYZ: heard("K2XYZ", { grid: "FN42", slot_ms: now - 10_000 }),
        K1ABC: heard("K1ABC", { slot_ms: now - 10_000 }),
        G4OLD: heard("G4OLD", { slot_ms: now - 181_000 }),
      },
      now,
      { maxAgeS: WANTED_MAX_AGE_S, cqOnly: false, neededOnly: false, context: ctx({ scope: "band", dxccBands: { USA: ["20m", "40m"], Japan: ["20m"] } }), stationGrid: "" },
    );
    // DL1ABC a new country, JA2ABC a country new on 40m; K2XYZ is only a new call, K1ABC worked,
    // G4OLD heard too long ago.
    expect(wantedCount(entries)).toBe(2);
    expect(wantedCount(rosterEntries({ DL1ABC: heard("DL1ABC") }, 1_000_000, { maxAgeS: 180, cqOnly: false, neededOnly: false, context: ctx({ worked: {} }), stationGrid: "" }))).toBe(0);
  });
});
