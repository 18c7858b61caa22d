import { describe, expect, it } from "vitest";
import { durationText, figuresOf, sessionsOf, type StatsContact } from "./stats";

const at = (h: number, m: number) => Date.UTC(2024, 0, 1, h, m);
const c = (call: string, grid: string, band: string, timeMs: number, mode?: string): StatsContact => ({ call, grid, band, timeMs, mode });

describe("statistics", () => {
  const log = [c("K1ABC", "FN42", "20m", at(10, 0)), c("JA1XYZ", "", "40m", at(11, 29), "FT4"), c("K1ABC", "FN31", "40m", at(12, 59)), { ...c("ZZ9ZZ", "FN42", "20m", at(13, 0)), simulated: true }];

  it("works out the figures from the station grid, favourites going to the value met first", () => {
    const f = figuresOf(log, "JO62");
    expect(f.count).toBe(3);
    expect(f.band).toEqual({ value: "40m", count: 2 });
    expect(f.mode).toEqual({ value: "FT8", count: 2 });
    expect(f.country).toEqual({ value: "USA", count: 2 });
    expect(f.rarestCountry).toEqual({ value: "Japan", count: 1 });
    expect(f.grid).toEqual({ value: "FN42", count: 1 });
    expect(f.busiestDay).toEqual({ value: "2024-01-01", count: 3 });
    expect(f.daysOnAir).toBe(1);
    expect(f.furthest?.call).toBe("K1ABC");
    expect(f.totalKm).toBeGreaterThan(12_000);
  });

  it("leaves the distances out without a station grid", () => {
    const f = figuresOf(log, "");
    expect([f.furthest, f.shortest, f.totalKm]).toEqual([null, null, 0]);
  });

  it("cuts sessions at gaps of 90 minutes or more", () => {
    expect(sessionsOf(log)).toEqual({ mostContacts: 2, longestMs: 89 * 60_000 });
    expect(durationText(89 * 60_000)).toBe("1 h 29 min");
    expect(durationText(0)).toBe("—");
    expect(durationText(45 * 60_000)).toBe("45 min");
  });

  it("counts a large log", () => {
    const many = Array.from({ length: 12_000 }, (_, i) => c(`K${i}AB`, "FN42", "20m", i * 60_000));
    expect(figuresOf(many, "JO62").count).toBe(12_000);
  });
});
