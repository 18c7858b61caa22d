import { describe, expect, it } from "vitest";
import { entityList } from "../log/dxcc/dxcc";
import TABLE from "../log/dxcc/dxccTable.json";
import { countryCentre, entityCentre } from "./countryCentre";

describe("the country centres", () => {
  it("have a place for every entity the country lookup can give", () => {
    const names = new Set([...entityList, ...TABLE.prefixTable.map((l) => l.slice(0, l.indexOf(":")).trim()), ...TABLE.extraPrefixes.map(([, n]) => n)]);
    names.add("European Russia").add("Asiatic Russia").add("Kaliningrad").add("Franz Josef Land");
    const missing = [...names].filter((n) => n && !entityCentre(n));
    expect(missing).toEqual([]);
    for (const n of names) {
      const c = entityCentre(n)!;
      expect(Math.abs(c.lat) <= 90 && Math.abs(c.lon) <= 180, n).toBe(true);
    }
  });

  it.each([
    ["USA", 39, -98],
    ["European Russia", 56, 40],
    ["Asiatic Russia", 60, 95],
    ["Alaska", 64, -150],
    ["Japan", 36, 138],
    ["Antarctica", -80, 0],
    ["Swains Island", -11.05, -171.1],
  ])("puts %s at %d, %d", (entity, lat, lon) => {
    expect(entityCentre(entity)).toEqual({ lat, lon });
  });

  it("places a call by its entity", () => {
    expect([countryCentre("W1AW"), countryCentre("UA9ABC"), countryCentre("KL7AA/P")]).toEqual([
      { lat: 39, lon: -98 },
      { lat: 60, lon: 95 },
      { lat: 64, lon: -150 },
    ]);
  });

  it("has no place for a call without a country", () => {
    expect(countryCentre("Q1ZZZ")).toBeNull();
    expect(countryCentre("")).toBeNull();
  });
});
