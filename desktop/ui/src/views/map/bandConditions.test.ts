import { describe, expect, it } from "vitest";
import type { SolarData } from "../lookup/commands";
import { bandBars, isDaytime, solarLine } from "./bandConditions";

const solar: SolarData = {
  updated: "20 Dec 2026 0300 GMT",
  flux: 150,
  a_index: 8,
  k_index: null,
  sunspots: 120,
  bands: [
    { name: "80m-40m", day: "Poor", night: "Good" },
    { name: "30m-20m", day: "Good", night: "Fair" },
    { name: "17m-15m", day: "Fair", night: "Poor" },
    { name: "12m-10m", day: "Band Closed", night: "Poor" },
  ],
};

describe("the band conditions", () => {
  it("read the day or night word of each band's pair, and the heard count on the band in use", () => {
    const day = bandBars({ solar, night: false, currentBand: "20m", heard: 6 });
    const row = (band: string) => day.find((b) => b.band === band)!;
    expect(day.map((b) => b.band)).toEqual(["160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m"]);
    expect(row("40m")).toMatchObject({ label: "Poor", fill: 0.2, tone: "bad", current: false });
    expect(row("30m")).toMatchObject({ label: "Good", fill: 0.85, tone: "ok" });
    expect(row("20m")).toMatchObject({ label: "6 heard", fill: 0.5, tone: "warn", current: true });
    expect(row("10m")).toMatchObject({ label: "no forecast", fill: 0.04, tone: null });
    expect(row("160m")).toMatchObject({ label: "no forecast", tone: null });
    const night = bandBars({ solar, night: true, currentBand: "40m", heard: 30 });
    expect(night.find((b) => b.band === "80m")).toMatchObject({ label: "Good", tone: "ok" });
    expect(night.find((b) => b.band === "40m")).toMatchObject({ label: "30 heard", fill: 1 });
    expect(bandBars({ solar: null, night: false, currentBand: "20m", heard: 0 }).every((b) => b.label === "no forecast" && b.fill === 0.04)).toBe(true);
  });

  it("name the figures the feed has and the day at the own grid", () => {
    expect(solarLine(solar, true)).toBe("SFI 150 · A 8 · SSN 120 · Day here");
    expect(solarLine({ ...solar, k_index: 3 }, false)).toBe("SFI 150 · K 3 · A 8 · SSN 120 · Night here");
    expect(solarLine(solar, null)).toBe("SFI 150 · A 8 · SSN 120");
  });

  it.each([
    ["London at noon in June", { lat: 51.5, lon: 0 }, Date.UTC(2026, 5, 21, 12), true],
    ["London at midnight in June", { lat: 51.5, lon: 0 }, Date.UTC(2026, 5, 21, 0), false],
    ["Tokyo at 03:00 UTC", { lat: 35.7, lon: 139.7 }, Date.UTC(2026, 0, 10, 3), true],
    ["Tokyo at 15:00 UTC", { lat: 35.7, lon: 139.7 }, Date.UTC(2026, 0, 10, 15), false],
    ["the North Cape at noon in December", { lat: 71, lon: 25.8 }, Date.UTC(2026, 11, 21, 10), false],
  ])("know day from night: %s", (_, at, t, day) => {
    expect(isDaytime(at, t)).toBe(day);
  });
});
