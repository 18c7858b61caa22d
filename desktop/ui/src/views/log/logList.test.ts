import { describe, expect, it } from "vitest";
import type { LocalQso } from "../transmit/logRecord";
import { hasOlderPage, nextSort, pagerText, qslMark, sessionFigures, sessionRows, sharedLogQuestion, sortRows, type LogRow } from "./logList";

const q = (call: string, band: string, timeMs: number, grid = "", extra: Partial<LocalQso> = {}): LocalQso => ({
  call, band, timeMs, grid, rstSent: "-10", rstRcvd: "-12", myCall: "G4ABC", myGrid: "IO91", freqKhz: 14074, mode: "FT8", ...extra,
});

describe("the session list", () => {
  const log = [q("K1ABC", "20m", 100, "FN42"), q("DL1ABC", "40m", 200, "JO62"), q("JA1XYZ", "20m", 300, "PM95", { simulated: true })];

  it.each([
    ["", ["DL1ABC", "K1ABC"]],
    ["germ", ["DL1ABC"]],
    ["20M", ["K1ABC"]],
    ["fn4", ["K1ABC"]],
    ["abc", ["DL1ABC", "K1ABC"]],
    ["2", []],
  ])("searching %j finds %j, newest first and never the simulated", (search, calls) => {
    expect(sessionRows(log, 0, search).map((r) => r.call)).toEqual(calls);
  });

  it("keeps only this session's contacts", () => {
    expect(sessionRows(log, 150, "").map((r) => r.call)).toEqual(["DL1ABC"]);
  });
});

describe("sorting and paging", () => {
  const rows = ["160m", "15m", "17m", "20m"].map((band, i) => ({ key: String(i), call: `K${i}A`, band, timeMs: i, grid: i === 2 ? "" : "FN42" }) as LogRow);

  it("sorts band texts by character codes and rows without distance last", () => {
    expect(sortRows(rows, { key: "band", down: false }, "JO62").map((r) => r.band)).toEqual(["15m", "160m", "17m", "20m"]);
    expect(sortRows(rows, { key: "dist", down: true }, "JO62").map((r) => r.key)).toEqual(["0", "1", "3", "2"]);
  });

  it("turns a column round, and starts time and distance newest or furthest first", () => {
    expect(nextSort({ key: "time", down: true }, "time")).toEqual({ key: "time", down: false });
    expect(nextSort({ key: "time", down: true }, "call")).toEqual({ key: "call", down: false });
    expect(nextSort({ key: "call", down: false }, "dist")).toEqual({ key: "dist", down: true });
  });

  it.each([
    [0, 450, "1–200 of 450", true],
    [1, 450, "201–400 of 450", true],
    [2, 450, "401–450 of 450", false],
  ])("page %s of %s reads %s", (page, total, text, older) => {
    expect(pagerText(page, total)).toBe(text);
    expect(hasOlderPage(page, total)).toBe(older);
  });
});

describe("texts and marks", () => {
  it("asks about the shared log with the counts in words", () => {
    expect(sharedLogQuestion(3, 2)).toContain("The file holds 3 contacts: 2 are new and 1 is already in the log");
    expect(sharedLogQuestion(3, 2)).toContain("Add the 2 new contacts?");
    expect(sharedLogQuestion(1, 1)).toContain("The file holds 1 contact: 1 is new and 0 are already");
  });

  it("marks a call confirmed on the row's band or only on others", () => {
    const confirmed = { K1ABC: ["20m", "?"] };
    expect(qslMark(confirmed, "K1ABC", "20M")).toEqual({ mark: "✓", title: "Confirmed on 20M" });
    expect(qslMark(confirmed, "K1ABC", "40m")).toEqual({ mark: "·", title: "Confirmed on 20m, ? (not this band)" });
    expect(qslMark(confirmed, "W1AW", "20m")).toBeNull();
  });

  it("counts the session strip and finds the best DX", () => {
    const now = Date.UTC(2024, 0, 2, 12, 0);
    const log = [q("K1ABC", "20m", now - 13 * 3_600_000, "FN42"), q("VK2XY", "20m", now - 7_200_000, "QF56"), q("G4A", "20m", now - 60_000, "IO91")];
    expect(sessionFigures(log, now, now - 10 * 3_600_000, "JO62")).toMatchObject({ session: 2, lastHour: 1, today: 2, bestDx: { call: "VK2XY" } });
  });
});
