import { describe, expect, it } from "vitest";
import { adifBandOfMhz, bandDialKhz, bandOfDialKhz, farFromUsual, followedBand, parseDialEntry, type BandPlanSettings } from "./bandPlan";
import { CONTEST_DEFINITIONS } from "./contestDefinitions";

const plan = (freqs: BandPlanSettings["freqs"], type = "none"): BandPlanSettings => ({ freqs, contest: { type } });

describe("band plan", () => {
  it.each<[string, BandPlanSettings, string, string, boolean, number | null]>([
    ["the table's FT8 dial", plan({}), "20m", "FT8", false, 14074],
    ["the table's FT4 dial", plan({}), "40m", "FT4", false, 7047.5],
    ["the operator's standard table", plan({ std: { "40m:ft4": 7048 } }), "40m", "FT4", false, 7048],
    ["the contest's built-in table", plan({ std: { "40m:ft4": 7048 } }, "darc_ft4"), "40m", "FT4", true, 7047.5],
    ["the standard table without the contest flag", plan({ std: { "40m:ft4": 7048 } }, "darc_ft4"), "40m", "FT4", false, 7048],
    ["the operator's contest table first", plan({ darc_ft4: { "40m:ft4": 7049 } }, "darc_ft4"), "40m", "FT4", true, 7049],
    ["a contest without a dial there", plan({ std: { "20m:ft4": 14082 } }, "rtty_ru"), "20m", "FT4", true, 14082],
    ["an out-of-range entry is ignored", plan({ std: { "20m:ft8": 100 } }), "20m", "FT8", false, 14074],
    ["a band not in the table", plan({}), "2m", "FT8", false, null],
  ])("%s", (_name, s, band, mode, contest, dial) => expect(bandDialKhz(s, band, mode, contest, CONTEST_DEFINITIONS)).toBe(dial));

  it.each([
    [13970, null],
    [13975, "20m"],
    [14075.5, "20m"],
    [15074, "20m"],
    [15075, null],
    [7047.5, "40m"],
  ])("the dial %s kHz is on %s", (khz, band) => expect(bandOfDialKhz(khz)).toBe(band));

  it.each([
    [14.076, "20m"],
    [1.8, "160m"],
    [2, "160m"],
    [13.9, ""],
    [50.313, "6m"],
    [29.5, "10m"],
    [5.3, "60m"],
    [144.174, "2m"],
    [12, ""],
  ])("the ADIF band of %s MHz is %j", (mhz, band) => expect(adifBandOfMhz(mhz)).toBe(band));

  it.each<[string, number, { name: string; dial_khz: number } | null]>([
    ["a new dial on the band moves it", 14_075_500, { name: "20m", dial_khz: 14075.5 }],
    ["less than 5 Hz away changes nothing", 14_074_002, null],
    ["another band", 7_074_000, { name: "40m", dial_khz: 7074 }],
    ["outside every band window and ADIF band", 13_970_000, null],
    ["a band outside the table (rigctld's dummy)", 145_000_000, { name: "2m", dial_khz: 145000 }],
    ["the ADIF 10 m band past the table's window", 29_500_000, { name: "10m", dial_khz: 29500 }],
  ])("following the rig: %s", (_name, hz, band) => expect(followedBand({ name: "20m", dial_khz: 14074 }, hz)).toEqual(band));

  it.each([
    ["7047,5", 7047.5],
    [" 14074.1234 ", 14074.123],
    ["", null],
    ["abc", undefined],
    ["100", undefined],
  ])("the typed dial %j is %s", (text, dial) => expect(parseDialEntry(text)).toBe(dial));

  it("marks a dial far from the band's usual one", () => {
    expect([farFromUsual("40m", "FT8", 8000), farFromUsual("40m", "FT8", 7400)]).toEqual([true, false]);
  });
});
