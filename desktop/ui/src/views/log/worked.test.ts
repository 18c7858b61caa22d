import { describe, expect, it } from "vitest";
import { isNewEntity, mergeContacts, workedEntities, type WorkedPicture } from "./worked";

const EMPTY: WorkedPicture = { worked: {}, dxccBands: {}, workedGrids: {}, workedBands: {} };

describe("merging contacts into the worked picture", () => {
  it("counts calls as written and as base calls, the later time, and 4-character squares", () => {
    const p = mergeContacts(EMPTY, [
      { call: "K1ABC/P", band: "20m", grid: "fn42ab", timeMs: 500 },
      { call: "K1ABC", band: "40m", grid: "FN42", timeMs: 200 },
      { call: "G4XYZ", band: "20m", grid: "XX99", timeMs: 0 },
    ]);
    expect(p.worked).toEqual({ "K1ABC/P": 500, K1ABC: 500, G4XYZ: 1 });
    expect(p.workedGrids).toEqual({ FN42: 500 });
    expect(p.dxccBands).toEqual({ USA: ["20m", "40m"], England: ["20m"] });
    expect(p.workedBands).toEqual({ "K1ABC/P": ["20m"], K1ABC: ["20m", "40m"], G4XYZ: ["20m"] });
  });

  it.each([
    ["DXCC 0 adds no entity but still the call and grid", { call: "K1ABC", band: "20m", grid: "FN42", dxcc: 0 }, {}],
    ["DXCC 291 counts for USA whatever the call", { call: "G4XYZ", band: "20m", dxcc: 291 }, { USA: ["20m"] }],
    ["without DXCC the prefix decides", { call: "DL1ABC", band: "15m", country: "Atlantis" }, { Germany: ["15m"] }],
    ["without prefix the country text", { call: "QQ1Q", band: "15m", country: " Atlantis " }, { Atlantis: ["15m"] }],
    ["no band adds no entity", { call: "DL1ABC", band: "" }, {}],
  ])("%s", (_name, contact, bands) => {
    const p = mergeContacts(EMPTY, [contact]);
    expect(p.dxccBands).toEqual(bands);
    expect(p.worked[contact.call]).toBe(1);
  });

  it("leaves the picture it was given unchanged", () => {
    const start: WorkedPicture = { worked: { A1A: 1 }, dxccBands: { USA: ["20m"] }, workedGrids: {}, workedBands: {} };
    mergeContacts(start, [{ call: "K1ABC", band: "40m", grid: "FN42", timeMs: 9 }]);
    expect(start).toEqual({ worked: { A1A: 1 }, dxccBands: { USA: ["20m"] }, workedGrids: {}, workedBands: {} });
  });
});

describe("isNewEntity", () => {
  const bands = { Japan: ["20m", "40m"] };
  const entities = new Set(["Japan", "Brazil"]);
  it.each([
    ["any", "Japan", "15m", false],
    ["any", "Chile", "20m", true],
    ["band", "Japan", "15m", true],
    ["band", "Japan", "20m", false],
    ["band", "Japan", "", false],
    ["band", "Brazil", "15m", false],
    ["band", "Chile", "15m", true],
  ])("scope %s: %s on %j is new: %s", (scope, entity, band, expected) => {
    expect(isNewEntity(entity, band, scope, entities, bands)).toBe(expected);
  });

  it("finds the entities of worked calls once per version of the map", () => {
    const worked = { K1ABC: 1, JA1XYZ: 2, CQ: 3 };
    expect([...workedEntities(worked)].sort()).toEqual(["Japan", "USA"]);
    expect(workedEntities(worked)).toBe(workedEntities(worked));
  });
});
