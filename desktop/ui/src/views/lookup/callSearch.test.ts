import { describe, expect, it } from "vitest";
import type { QsoDto } from "../log/commands";
import { ageOf, assess, distanceText, NOT_FOUND_NOTE, runSearch, searchCall, SWITCHED_OFF_NOTE, withRecent, type Picture, type SearchResult } from "./callSearch";
import type { LookupInfo } from "./lookup";

const T = Date.UTC(2024, 4, 6, 12, 0);
const qso = (call: string, band = "20m", grid = "", time_ms = T - 86_400_000): QsoDto => ({
  id: 1, call, grid, band, mode: "FT8", freq_hz: 14_074_000, time_ms, rst_sent: "-10", rst_rcvd: "-12", comment: "", my_call: "G4XYZ", my_grid: "IO91",
});
const info = (over: Partial<LookupInfo> = {}): LookupInfo => ({
  call: "JA1ABC", name: "Taro", address: null, country: "Japan", grid: "PM95", lat: null, lon: null, image_url: null, source: "QRZ.com", page: "", extra: [], ...over,
});
const picture = (over: Partial<Picture> = {}): Picture => ({
  ownGrid: "IO91", band: "20m", units: "km", worked: { K1ABC: T }, dxccBands: { USA: ["20m"] }, workedGrids: { FN42: T }, confirmed: {},
  heard: {}, spots: [], wanted: [], now: T, ...over,
});
const result = (over: Partial<SearchResult> = {}): SearchResult => ({ call: "JA1ABC", base: "JA1ABC", entity: "Japan", info: info(), note: null, contacts: [], ...over });

describe("the call search", () => {
  it("searches the text without blanks in capitals and keeps 12 recent calls", () => {
    expect(searchCall(" g4 abc/p\t")).toBe("G4ABC/P");
    let recent: string[] = [];
    for (let i = 1; i <= 13; i++) recent = withRecent(recent, `K${i}A`);
    expect(recent).toHaveLength(12);
    expect(recent[0]).toBe("K13A");
    expect(recent).not.toContain("K1A");
    expect(withRecent(recent, "K5A").slice(0, 2)).toEqual(["K5A", "K13A"]);
  });

  it("looks up the base call when the call itself finds nothing, and counts contacts under either", async () => {
    const asked: string[] = [];
    const r = await runSearch("G4ABC/P", {
      lookupsOn: true,
      lookup: async (call) => {
        asked.push(call);
        return call === "G4ABC" ? info({ call: "G4ABC", country: "England" }) : null;
      },
      qsoList: async (search) => {
        asked.push(`log ${search}`);
        return [qso("G4ABC", "40m", "", T - 5000), qso("G4ABC/M", "20m", "", T - 1000), qso("G4ABD")];
      },
    });
    expect(asked).toEqual(["log G4ABC", "G4ABC/P", "G4ABC"]);
    expect(r.info?.call).toBe("G4ABC");
    expect(r.contacts.map((q) => q.call)).toEqual(["G4ABC/M", "G4ABC"]);
    expect(r.entity).toBe("England");
  });

  it.each([
    ["lookups off", false, async () => null, SWITCHED_OFF_NOTE],
    ["nothing found", true, async () => null, NOT_FOUND_NOTE],
    ["the lookup fails for both", true, async () => Promise.reject(new Error("QRZ login failed: wrong")), "QRZ login failed: wrong"],
  ])("notes %s", async (_n, lookupsOn, lookup, note) => {
    const r = await runSearch("G4ABC/P", { lookupsOn, lookup, qsoList: () => Promise.reject(new Error("no log")) });
    expect(r.note).toBe(note);
    expect(r.contacts).toEqual([]);
  });
});

describe("the verdict", () => {
  it.each([
    ["a new country", result(), picture(), "good", "Yes, work them: Japan would be a NEW DXCC country for you.", ["NEW DXCC", "NEW GRID PM95", "NEVER WORKED"]],
    ["a new band", result({ call: "K2XYZ", base: "K2XYZ", entity: "USA", info: info({ grid: "FN42", country: "USA" }) }), picture({ band: "40m" }), "good",
      "Worth working: you have USA on 20m but not on 40m, which is the band you are on.", ["NEW BAND FOR COUNTRY", "NEVER WORKED"]],
    ["a new grid", result({ call: "K2XYZ", base: "K2XYZ", entity: "USA", info: info({ grid: "EM10", country: "USA" }) }), picture(), "good",
      "Worth working: grid EM10 would be a new grid.", ["NEW GRID EM10", "NEVER WORKED"]],
    ["worked on another band", result({ call: "K1ABC", base: "K1ABC", entity: "USA", info: info({ grid: "FN42", country: "USA" }), contacts: [qso("K1ABC", "20m")] }),
      picture({ band: "20m", dxccBands: { USA: ["20m", "40m"] }, worked: { K1ABC: T } }), "bad",
      "Already worked 1 time including on 20m: nothing new from another contact.", ["WORKED BEFORE"]],
    ["worked, not on this band", result({ call: "K1ABC", base: "K1ABC", entity: "USA", info: info({ grid: "FN42", country: "USA" }), contacts: [qso("K1ABC", "20m"), qso("K1ABC", "20m")] }),
      picture({ band: "40m", dxccBands: { USA: ["20m", "40m"] } }), "warn", "Worked before, but not yet on 40m: a new band for this station.", ["WORKED BEFORE"]],
    ["worked, only in the worked map", result({ call: "K1ABC", base: "K1ABC", entity: "USA", info: null }), picture({ dxccBands: { USA: ["20m"] } }), "warn",
      "Worked before, but not yet on 20m: a new band for this station.", ["WORKED BEFORE"]],
    ["nothing new", result({ call: "K2XYZ", base: "K2XYZ", entity: "USA", info: info({ grid: "FN42", country: null }) }), picture(), "warn",
      "Not worked before, but USA and the grid are not new: a new station for the log.", ["NEVER WORKED"]],
    ["an empty log", result(), picture({ worked: {}, workedGrids: {}, dxccBands: {} }), "neutral",
      "Your log is empty, so there is nothing to compare this station with.", []],
  ] as const)("%s", (_name, r, p, tone, text, badges) => {
    const a = assess(r, p);
    expect(a.verdict).toEqual({ tone, text: `Would I want to work them? ${text}` });
    expect(a.badges).toEqual(badges);
  });

  it("adds what is heard, spotted, wanted and confirmed", () => {
    const a = assess(
      result(),
      picture({
        heard: { JA1ABC: { call: "JA1ABC", grid: "PM95", snr: -12, freq: 1500, slot_ms: T, count: 2, cq: true } },
        wanted: ["ja1abc"],
        confirmed: { JA1ABC: ["20m"] },
        spots: Array.from({ length: 7 }, (_, i) => ({ seq: i, spotter: "W1AW", freq_khz: 14074, dx_call: i === 0 ? "ja1abc" : "JA1ABC/P", comment: "", time_utc: "", source: "", got_ms: T })),
      }),
    );
    expect(a.badges).toEqual(["ON YOUR WANTED LIST", "NEW DXCC", "NEW GRID PM95", "NEVER WORKED", "CONFIRMED", "HEARD NOW", "CALLING CQ"]);
    expect(a.spots).toHaveLength(5);
    expect(a.wantedMatch).toBe("JA1ABC");
  });

  it("places the station by the lookup's position and measures from the grid", () => {
    const a = assess(result({ info: info({ grid: "IO93fs", lat: 53.8, lon: -1.55 }) }), picture());
    expect(a.position).toEqual({ lat: 53.8, lon: -1.55 });
    expect(a.distanceKm).toBe(255);
    const far = assess(result(), picture({ ownGrid: " " }));
    expect(far.distanceKm).toBeNull();
    expect(far.ownPosition).toBeNull();
  });

  it("spells distances and ages", () => {
    expect(distanceText(9270, "km")).toBe("9,270 km");
    expect(distanceText(9270, "mi")).toBe("5,760 mi");
    expect([20_000, 120_000, 89 * 60_000, 3 * 3_600_000, 3 * 86_400_000].map(ageOf)).toEqual(["just now", "2 min ago", "89 min ago", "3 h ago", "3 days ago"]);
  });
});
