import { describe, expect, it } from "vitest";
import { awardTotals, countFields, entityBands, US_STATES, workedAllBritain, workedAllStates } from "./awards";

describe("award figures", () => {
  it("counts an entity known only from a worked call, with no band", () => {
    const t = awardTotals(entityBands({}, ["DL1ABC"]), ["20m"]);
    expect([t.names.length, t.perBand["20m"], t.challenge, t.fiveBand]).toEqual([1, 0, 0, 0]);
  });

  it("adds 60 m to its band but not to the challenge, and counts five-band entities", () => {
    const e = entityBands({ Germany: ["60m", "20m"], USA: ["80m", "40m", "20m", "15m", "10m"] }, []);
    const t = awardTotals(e, ["60m", "20m"]);
    expect(t.perBand).toEqual({ "60m": 1, "20m": 2 });
    expect(t.challenge).toBe(6);
    expect(t.fiveBand).toBe(1);
  });

  it.each<[string[], number]>([
    [["IO91", "IO85"], 1],
    [["IO91", "JN18", "fn42"], 3],
    [[], 0],
  ])("grids %j lie in %d fields", (grids, n) => expect(countFields(grids)).toBe(n));

  it("counts the WAB squares of 4- and 6-character grids once, and none outside Britain", () => {
    expect(workedAllBritain(["IO91", "io91", "IO91WM", "JN18", "XX99"])).toBe(2);
  });

  it("counts the 50 states only, from confirmations that carry one", () => {
    expect(US_STATES).toHaveLength(50);
    expect([US_STATES[0], US_STATES[49]]).toEqual([["AL", "Alabama"], ["WY", "Wyoming"]]);
    expect(workedAllStates({ MA: ["W1AW"], DC: ["K3AA"], NY: [] })).toBe(1);
  });
});
