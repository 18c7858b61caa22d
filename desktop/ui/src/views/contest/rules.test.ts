import { describe, expect, it } from "vitest";
import type { ContestExchange } from "../log/settings";
import {
  addContestQso,
  cleanCqTag,
  contestScore,
  contestTimes,
  cqTag,
  darcPrefix,
  deleteContestEntry,
  isNewMult,
  newContestLog,
  sentExchange,
  validateContest,
  type ContestLog,
} from "./rules";

const exch = (over: Partial<ContestExchange> = {}): ContestExchange => ({ fd_class: "1A", fd_section: "", ru_state: "", grid6: "", serial_digits: 4, ...over });
const station = { call: "k1abc", grid: "fn42ab" };
const log = (contest: string, over: Partial<ContestExchange> = {}, grid = station.grid) => newContestLog(contest, "", 0, { ...station, grid }, exch(over));

function logAll(start: ContestLog, rows: [string, string, string?][]): ContestLog {
  return rows.reduce((l, [call, rcvd, band = "20m"]) => {
    const out = addContestQso(l, { timeMs: 1, call, rcvdExch: rcvd }, band, 14074);
    if (!out.ok) throw new Error(out.warning);
    return out.log;
  }, start);
}

describe("the sent exchange", () => {
  it.each<[string, Partial<ContestExchange>, number, string]>([
    ["na_vhf", {}, 1, "FN42"],
    ["ww_digi", {}, 7, "FN42"],
    ["darc_ft4", {}, 1, "FN42"],
    ["eu_vhf", { grid6: "io85tk" }, 1, "590001 IO85TK"],
    ["eu_vhf", { grid6: "IO85TK", serial_digits: 3 }, 2, "59002 IO85TK"],
    ["eu_vhf", {}, 12, "590012 FN42AB"],
    ["field_day", { fd_class: "3a", fd_section: "ema" }, 1, "3A EMA"],
    ["rtty_ru", {}, 2, "599 0002"],
    ["rtty_ru", { ru_state: " ma " }, 9, "599 MA"],
  ])("%s %j serial %d sends %s", (contest, over, s, text) => expect(sentExchange(log(contest, over), s)).toBe(text));

  it.each<[string, Partial<ContestExchange>, string[]]>([
    ["eu_vhf", { grid6: "IO85TK", serial_digits: 3 }, ["59001 IO85TK", "59002 IO85TK"]],
    ["rtty_ru", {}, ["599 0001", "599 0002"]],
    ["rtty_ru", { ru_state: "MA" }, ["599 MA", "599 MA"]],
    ["na_vhf", {}, ["FN42", "FN42"]],
  ])("%s %j advances its serial only when it sends one", (contest, over, sent) => {
    const l = logAll(log(contest, over), [["W1AW", "FN31 x"], ["W2AW", "FN31 x"]].map(([c, r]) => [c, contest === "na_vhf" ? "FN31" : r] as [string, string]));
    expect(l.entries.map((e) => e.sentExch)).toEqual(sent);
  });
});

describe("the checks before a log starts", () => {
  it.each<[string, { call: string; grid: string }, Partial<ContestExchange>, string | null]>([
    ["none", station, {}, "Choose a contest."],
    ["na_vhf", { call: " ", grid: "FN42" }, {}, "Set your callsign in Settings > Station first."],
    ["ww_digi", { call: "K1ABC", grid: "ZZ42" }, {}, "Set your grid in Settings > Station first."],
    ["darc_ft4", { call: "DL1ABC", grid: "jo40" }, {}, null],
    ["eu_vhf", { call: "G4XYZ", grid: "IO91" }, {}, "EU VHF needs a 6-character locator (for example IO85TK)."],
    ["eu_vhf", { call: "G4XYZ", grid: "IO91" }, { grid6: "io85tk" }, null],
    ["field_day", station, { fd_class: "33A", fd_section: "EMA" }, "Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A."],
    ["field_day", station, { fd_class: "0A", fd_section: "EMA" }, "Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A."],
    ["field_day", station, { fd_class: "32f", fd_section: "ema" }, null],
    ["field_day", station, { fd_class: "3A", fd_section: "EMX" }, "Choose your ARRL/RAC section."],
    ["rtty_ru", station, { ru_state: "XX" }, "State/province not recognised. Leave it empty to send a serial number."],
    ["rtty_ru", station, { ru_state: "zl" }, null],
    ["rtty_ru", { call: "K1ABC", grid: "" }, {}, null],
  ])("%s %j %j: %s", (type, st, over, text) => expect(validateContest(type, st, exch(over))).toBe(text));
});

describe("the CQ tag", () => {
  it.each<[string, Record<string, { on: boolean; text: string }>, string]>([
    ["na_vhf", {}, "TEST"],
    ["darc_ft4", {}, ""],
    ["darc_ft4", { darc_ft4: { on: true, text: "" } }, "DARC"],
    ["field_day", { field_day: { on: false, text: "FD" } }, ""],
    ["ww_digi", { ww_digi: { on: true, text: "tst" } }, "TST"],
    ["ww_digi", { ww_digi: { on: true, text: "TEST5" } }, ""],
  ])("%s %j gives %j", (id, tags, tag) => expect(cqTag({ cq_tag: tags }, id)).toBe(tag));

  it.each([
    ["t3st", "TST"],
    ["abcde", "ABCD"],
    [" w w ", "WW"],
  ])("a typed %j becomes %j", (text, tag) => expect(cleanCqTag(text)).toBe(tag));
});

describe("the DARC prefix", () => {
  it.each([
    ["DL1ABC", "DL1"],
    ["dl1abc/p", "DL1"],
    ["F/DL1ABC", "F0"],
    ["EA8/DL1ABC", "EA8"],
    ["DL1ABC/QRP/MM", "DL1"],
    ["DA0HQ", "DA0"],
    ["DL2000X", "DL2000"],
    ["9A1AA", "9A1"],
    ["ABCD", "ABCD"],
    ["P/M", ""],
  ])("%s counts as %j", (call, prefix) => expect(darcPrefix(call)).toBe(prefix));
});

describe("logging, multipliers and score", () => {
  it("refuses a missing call, a blank exchange and a dupe on the band, and takes it on another band", () => {
    const l = logAll(log("darc_ft4"), [["DL1ABC", "-07 JO40", "80m"]]);
    expect(addContestQso(l, { timeMs: 2, call: " ", rcvdExch: "x" }, "80m", 3576)).toEqual({ ok: false, warning: "Enter a callsign." });
    expect(addContestQso(l, { timeMs: 2, call: "W1AW", rcvdExch: "  " }, "80m", 3576)).toEqual({ ok: false, warning: "Enter the exchange you received." });
    expect(addContestQso(l, { timeMs: 2, call: "dl1abc", rcvdExch: "-01 JO40" }, "80m", 3576)).toEqual({ ok: false, warning: "DL1ABC is already in the log on 80m." });
    const other = addContestQso(l, { timeMs: 2, call: "dl1abc", rcvdExch: "-01 JO40" }, "40m", 7047.5);
    expect(other.ok && other.entry).toMatchObject({ n: 2, band: "40m", freqKhz: 7047.5, mult: "DL1", newMult: true, grid: "JO40", sentExch: "FN42" });
  });

  it("counts a DARC prefix once per band", () => {
    const l = logAll(log("darc_ft4"), [["DL1ABC", "-07 JO40", "80m"], ["DL1XYZ", "-03 JO41", "80m"], ["DL1XYZ", "-03 JO41", "40m"]]);
    expect(l.entries.map((e) => [e.mult, e.newMult])).toEqual([["DL1", true], ["DL1", false], ["DL1", true]]);
    expect(isNewMult(l, "DL2AA", "80m", "", "")).toBe(true);
    expect(isNewMult(l, "DL1QQ", "80m", "", "")).toBe(false);
    expect(isNewMult(l, "DL1ABC", "40m", "", "")).toBe(false);
  });

  it.each<[string, Partial<ContestExchange>, [string, string, string?][], { points: number; mults: number; claimed: number }]>([
    [
      "field_day",
      { fd_class: "2A", fd_section: "WI" },
      ["EMA", "WI", "ENY", "EPA", "EMA", "WI", "ENY", "EPA", "EMA", "WI"].map((sec, i) => [`K${i}AA`, `3A ${sec}`] as [string, string]),
      { points: 20, mults: 4, claimed: 20 },
    ],
    [
      "na_vhf",
      {},
      ["FN31", "FN32", "FN33", "FN34", "FN31", "FN32", "FN33", "FN34", "FN31", "FN32"].map((g, i) => [`W${i}AA`, g] as [string, string]),
      { points: 10, mults: 4, claimed: 40 },
    ],
    ["na_vhf", {}, [["W1AA", "FN31", "6m"], ["W2AA", "FN32", "6m"], ["W1AA", "FN31", "2m"], ["W2AA", "FN32", "2m"]], { points: 4, mults: 4, claimed: 16 }],
    ["rtty_ru", {}, [["W1AA", "599 MA"], ["DL1AA", "599 0012"], ["VE3AA", "599 ON"]], { points: 3, mults: 2, claimed: 6 }],
    ["ww_digi", {}, [], { points: 0, mults: 0, claimed: 0 }],
  ])("%s scores %j", (contest, over, rows, score) => expect(contestScore(logAll(log(contest, over), rows))).toMatchObject(score));

  it("gives EU VHF the distance in km as points, at least 1", () => {
    const l = logAll(log("eu_vhf", { grid6: "JO22AB" }, "JO22AB"), [["PA1AA", "590001 JO22AB"], ["G4AA", "570003 IO91WM"], ["ON4AA", "590002"]]);
    expect(l.entries.map((e) => [e.grid, e.mult])).toEqual([["JO22AB", "JO22"], ["IO91WM", "IO91"], ["", null]]);
    expect(l.entries[0].points).toBe(1);
    expect(l.entries[1].points).toBeGreaterThan(200);
    expect(l.entries[2].points).toBe(1);
  });

  it("renumbers after a deletion and moves the new-multiplier mark to the next contact of the pair", () => {
    const l = logAll(log("na_vhf"), [["W1AA", "FN31"], ["W2AA", "FN32"], ["W3AA", "FN33"], ["W4AA", "FN34"], ["W5AA", "FN33"]]);
    const after = deleteContestEntry(l, 3);
    expect(after.entries.map((e) => [e.n, e.call, e.newMult])).toEqual([[1, "W1AA", true], [2, "W2AA", true], [3, "W4AA", true], [4, "W5AA", true]]);
    expect(after.nextSerial).toBe(l.nextSerial);
  });
});

describe("the contest times", () => {
  const at = (text: string) => Date.parse(text);
  it.each<[string, Partial<ContestLog>, [string, string] | null]>([
    ["the user's times", { contest: "na_vhf", windowStartMs: at("2026-11-10T19:00Z"), windowEndMs: at("2026-11-10T20:30Z") }, ["2026-11-10T19:00:00.000Z", "2026-11-10T20:30:00.000Z"]],
    ["an end before the start", { contest: "na_vhf", windowStartMs: at("2026-11-10T19:00Z"), windowEndMs: at("2026-11-10T18:30Z") }, null],
    ["DARC's evening", { contest: "darc_ft4" }, ["2026-11-10T19:00:00.000Z", "2026-11-10T20:29:59.000Z"]],
  ])("%s", (_name, over, times) => {
    const t = contestTimes({ contest: "", startedMs: at("2026-11-10T18:12Z"), ...over });
    expect(t && [new Date(t.startMs).toISOString(), new Date(t.endMs).toISOString()]).toEqual(times);
  });
});
