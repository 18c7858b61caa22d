import { describe, expect, it } from "vitest";
import { describeNormalizing } from "../../app/testPage";
import { areaRequest, namedEngine, type MapChoice } from "./request";
import { enginePathProblem, type PropagationSettings } from "./settings";

describeNormalizing([
  ["an older document without the member gets the defaults", {}, "propagation", { engine: "", grid_size: 0 }],
  ["a named engine is kept", { propagation: { engine: "/opt/voacap/bin/voacapl" } }, "propagation.engine", "/opt/voacap/bin/voacapl"],
  ["an offered grid size is kept", { propagation: { grid_size: 90 } }, "propagation.grid_size", 90],
  ["a grid size the dialog does not offer goes back to the engine's", { propagation: { grid_size: 77 } }, "propagation.grid_size", 0],
  ["a grid size that is no number goes back to the engine's", { propagation: { grid_size: "90" } }, "propagation.grid_size", 0],
]);

describe("the engine program typed in Settings > Propagation", () => {
  it.each<[string, string, boolean]>([
    ["empty: the program looks for one", "", true],
    ["blanks only count as empty", "   ", true],
    ["a full path", "/usr/local/bin/voacapl", true],
    ["a bare name would depend on the search path", "voacapl", false],
    ["a relative path would depend on the working folder", "bin/voacapl", false],
  ])("%s", (_name, typed, runnable) => {
    expect(enginePathProblem(typed) === null).toBe(runnable);
  });

  it("is sent trimmed, and not at all when empty", () => {
    expect(namedEngine({ engine: "  /opt/wyr/voacapl ", grid_size: 0 })).toBe("/opt/wyr/voacapl");
    expect(namedEngine({ engine: " ", grid_size: 0 })).toBeUndefined();
  });
});

describe("the prediction asked for", () => {
  const choice: MapChoice = { position: [51.5, -0.5], call: "G4XYZ", bandKhz: 14074, month: 6, hour: 14, sunspots: 87 };
  const settings = (changes: Partial<PropagationSettings>): PropagationSettings => ({ engine: "", grid_size: 0, ...changes });

  it("carries the station, band, month, hour and sunspots, leaving the grid to the engine by default", () => {
    expect(areaRequest(choice, settings({}))).toEqual({
      my_lat: 51.5, my_lon: -0.5, my_call: "G4XYZ", freq_mhz: 14.074, month: 6, hour_utc: 14, ssn: 87,
    });
  });

  it.each<[string, Partial<MapChoice>, Partial<PropagationSettings>, Record<string, unknown>]>([
    ["a chosen grid size is sent", {}, { grid_size: 30 }, { grid_size: 30 }],
    ["no call sends MYCALL", { call: "" }, {}, { my_call: "MYCALL" }],
    ["no solar data sends 100 sunspots", { sunspots: null }, {}, { ssn: 100 }],
    ["no sunspots at all is a number, not missing data", { sunspots: 0 }, {}, { ssn: 0 }],
  ])("%s", (_name, change, setting, expected) => {
    expect(areaRequest({ ...choice, ...change }, settings(setting))).toMatchObject(expected);
  });
});
