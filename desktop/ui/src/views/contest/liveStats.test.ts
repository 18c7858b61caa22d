import { describe, expect, it } from "vitest";
import { bandAdvice, durationClock, isDlCall, lastTime, liveStats, readUtcMinute } from "./liveStats";
import { addContestQso, newContestLog, type ContestLog } from "./rules";

const T = Date.parse("2026-11-10T19:00Z");
const MIN = 60_000;
const exch = { fd_class: "1A", fd_section: "", ru_state: "", grid6: "", serial_digits: 4 };

function log(rows: [string, string, string, number][], startedMs = T, id = "a"): ContestLog {
  const start = { ...newContestLog("darc_ft4", "", startedMs, { call: "DL9ZZ", grid: "JO40" }, exch), id };
  return rows.reduce((l, [call, rcvd, band, minute]) => {
    const out = addContestQso(l, { timeMs: startedMs + minute * MIN, call, rcvdExch: rcvd }, band, 3576);
    if (!out.ok) throw new Error(out.warning);
    return out.log;
  }, start);
}

describe("live figures", () => {
  it("counts the rate, the last hour and the nine 10-minute bins, oldest first", () => {
    const l = log([["DL1AA", "-01 JO40", "80m", 0], ["DL1AB", "-01 JO40", "80m", 1], ["DL2AA", "-01 JO41", "80m", 35], ["DL3AA", "-01 JO42", "80m", 81], ["DL4AA", "-01 JO43", "80m", 89]]);
    const s = liveStats(l, T + 90 * MIN);
    expect(s.rate10).toBe(12);
    expect(s.lastHour).toBe(3);
    // The QSO of minute 0 is 90 minutes old: just out of the chart.
    expect(s.bins).toEqual([1, 0, 0, 1, 0, 0, 0, 0, 2]);
    expect(s.lastQsoMs).toBe(T + 89 * MIN);
    expect(s.farthest?.call).toBe("DL4AA");
  });

  it("advises the band of most new multipliers and QSOs of the last half hour, and names quiet bands", () => {
    const l = log([["DL1AA", "-01 JO40", "40m", 0], ["DL2AA", "-01 JO40", "80m", 40], ["DL2AB", "-01 JO40", "80m", 41], ["DL3AA", "-01 JO40", "40m", 42]]);
    expect(bandAdvice(l, T + 45 * MIN)).toEqual({ best: { band: "80m", qsos: 2, newMults: 1 }, quiet: [] });
    expect(bandAdvice(l, T + 71 * MIN)).toEqual({ best: { band: "40m", qsos: 1, newMults: 1 }, quiet: [{ band: "40m", minutes: 29 }, { band: "80m", minutes: 30 }] });
    expect(bandAdvice(log([["DL1AA", "-01 JO40", "40m", 0]]), T + 60 * MIN)).toEqual({ best: null, quiet: [] });
  });

  it("compares with the newest earlier log of the contest at the same point", () => {
    const before = log([["DL1AA", "-01 JO40", "80m", 5], ["DL2AA", "-01 JO40", "80m", 25], ["DL3AA", "-01 JO40", "80m", 50]], T - 90 * 86_400_000, "old");
    const now = log([["DL5AA", "-01 JO40", "80m", 3]]);
    expect(lastTime(now, [before, now], T + 30 * MIN)).toEqual({ name: before.name, then: 2, now: 1 });
    expect(lastTime(now, [now], T + 30 * MIN)).toBeNull();
  });

  it.each([
    ["DL1ABC", true],
    ["DA0HQ", true],
    ["DS4AA", false],
    ["Y21AA", true],
    ["YB1AA", false],
    ["F/DL1ABC", false],
  ])("%s is a DL station: %s", (call, dl) => expect(isDlCall(call)).toBe(dl));

  it.each([
    [3_725_000, "1:02:05"],
    [125_000, "02:05"],
    [-5, "00:00"],
  ])("%d ms is written %s", (ms, text) => expect(durationClock(ms)).toBe(text));

  it.each<[string, number | null]>([
    ["2026-11-10 19:00", Date.parse("2026-11-10T19:00Z")],
    ["2026-11-10T20:30", Date.parse("2026-11-10T20:30Z")],
    ["2026-02-30 19:00", null],
    ["2026-11-10 24:00", null],
    ["19:00", null],
  ])("%j reads as %s", (text, ms) => expect(readUtcMinute(text)).toBe(ms));
});
