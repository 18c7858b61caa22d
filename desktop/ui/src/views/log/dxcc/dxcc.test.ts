import { describe, expect, it } from "vitest";
import { baseCall, countryCodeOf, dxccOf, entityFromNumber, entityList, expandRange } from "./dxcc";
import TABLE from "./dxccTable.json";
import { flagOf, loadFlags } from "./flags";

describe("dxccOf", () => {
  it.each([
    ["KG4AB", "Guantanamo Bay"],
    ["KG4A", "Guantanamo Bay"],
    ["KG4ABC", "USA"],
    ["UA9ABC", "Asiatic Russia"],
    ["R8AA", "Asiatic Russia"],
    ["UA1ABC", "European Russia"],
    ["RI1FJ", "Franz Josef Land"],
    ["R2FAA", "Kaliningrad"],
    ["RC2KAA", "Kaliningrad"],
    ["UA2ABC", "Kaliningrad"],
    ["DL1ABC/P", "Germany"],
    ["DL1ABC/MM", "Germany"],
    ["F/DL1ABC", "France"],
    ["MM/DL1ABC", "Scotland"],
    ["K1ABC/4", "USA"],
    ["K1ABC/5W", "USA"],
    ["K1ABC/KH6", "Hawaii"],
    ["QRP/K1ABC", "USA"],
    ["K1ABC/QRP", "USA"],
    ["<PJ4/K1ABC>", "Bonaire"],
    ["2S0ABC", "Scotland"],
    ["2S1ABC", "England"],
    ["IS0ABC", "Sardinia"],
    ["IT9ABC", "Italy"],
    ["I1ABC", "Italy"],
    ["VP8ABC", "Falkland Is"],
    ["KL7ABC", "Alaska"],
    ["KH7KA", "Kure Atoll"],
    ["KH7AB", "Hawaii"],
    ["4U1VIC", "Austria"],
    ["4U1ITU", "International Telecommunication Union Headquarters"],
    ["VK9XY", "Christmas Island"],
    ["DP0GVN", "Antarctica"],
    ["CE9AA", "Antarctica"],
    ["G4ABC", "England"],
    ["GM4ABC", "Scotland"],
    ["JA1ABC", "Japan"],
    ["VE3ABC", "Canada"],
    ["PY0FA", "Fernando de Noronha"],
    ["XE4A", "Revillagigedo Islands"],
    ["3DA0AB", "Eswatini"],
    ["BV9PA", "Pratas Island"],
    ["UK8ABC", "Uzbekistan"],
  ])("%s is %s", (call, entity) => {
    expect(dxccOf(call)).toBe(entity);
  });

  it.each([["CQ"], ["TU;"], [""], ["///"], ["DE"]])("%j names no entity", (text) => {
    expect(dxccOf(text)).toBeNull();
  });
});

describe("baseCall", () => {
  it.each([
    ["dl1abc/p", "DL1ABC"],
    ["<K1ABC>", "K1ABC"],
    ["F/DL1ABC", "F"],
    ["MM/DL1ABC", "MM"],
    ["K1ABC/KH6", "KH6"],
    ["K1ABC/5W", "K1ABC"],
    ["/K1ABC/", "K1ABC"],
    ["//", ""],
  ])("%s → %s", (call, base) => {
    expect(baseCall(call)).toBe(base);
  });
});

describe("the tables", () => {
  it("expands a range by the right side's last character", () => {
    expect(expandRange("Y2-Y9")).toEqual(["Y2", "Y3", "Y4", "Y5", "Y6", "Y7", "Y8", "Y9"]);
    expect(expandRange("AA-AK")).toHaveLength(11);
    expect(expandRange("KH6")).toEqual(["KH6"]);
  });

  it.each([
    [291, "USA"],
    ["291", "USA"],
    [230, "Germany"],
    [15, "Asiatic Russia"],
    [0, null],
    [-5, null],
    ["abc", null],
    [2, null],
  ])("entity number %j is %j", (n, name) => {
    expect(entityFromNumber(n)).toBe(name);
  });

  it("lists 340 current entities, none of them the whole of Russia", () => {
    expect(entityList).toHaveLength(340);
    expect(entityList[0]).toBe("Canada");
    expect(entityList).not.toContain("Russia");
  });

  it("numbers every entity the prefixes can give, so counts by prefix and by number meet", () => {
    const named = [...TABLE.prefixTable.map((l) => l.split(":")[0].trim()), ...TABLE.extraPrefixes.map(([, n]) => n)];
    const unnumbered = [...new Set(named)].filter((n) => n !== "Russia" && !entityList.includes(n));
    expect(unnumbered).toEqual([]);
  });

  it.each([
    ["England", "GB-ENG"],
    ["Asiatic Russia", "RU"],
    ["Sicily", "IT"],
    ["Aland Is", "AX"],
    ["Kure Atoll", "US"],
    ["Spratly Islands", null],
    ["Atlantis", null],
    ["", null],
  ])("%s has the code %j", (name, code) => {
    expect(countryCodeOf(name)).toBe(code);
  });
});

describe("flags", () => {
  it("gives a picture per code once loaded, none for an entity without code", async () => {
    await loadFlags();
    expect(flagOf("Germany")).toMatch(/^data:image\/svg\+xml;utf8,%3Csvg/);
    expect(flagOf("Scotland")).not.toBeNull();
    expect(flagOf("Märket Island")).toBeNull();
    expect(flagOf(null)).toBeNull();
  });
});
