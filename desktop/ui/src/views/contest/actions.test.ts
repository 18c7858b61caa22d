import { describe, expect, it } from "vitest";
import { BUILT, testStore } from "../../app/testPage";
import { runningContest } from "./rules";

const flush = () => new Promise((done) => setTimeout(done, 0));

function contestPage(answers: Record<string, unknown> = {}) {
  const page = testStore({ ...BUILT, contest_logs_save: null, contest_adif_records: (a: { records: unknown[] }) => a.records.map(() => "<EOR>"), write_text_file: "/x/file", reveal_file: null, ...answers });
  page.actions.changeSettings((d) => {
    d.station.call = "k1abc";
    d.station.grid = "fn42";
    d.contest.type = "field_day";
    d.contest.exch = { ...d.contest.exch, fd_class: "3A", fd_section: "EMA" };
  });
  return page;
}

const toasts = (p: ReturnType<typeof testStore>) => p.store.get().toasts.map((t) => t.text);
const saved = (p: ReturnType<typeof testStore>) => p.fake.calls.filter(([c]) => c === "contest_logs_save").map(([, a]) => JSON.parse(a.json as string) as { contests: { entries: unknown[]; endedMs: number | null }[]; active: string | null });

describe("the contest log's actions", () => {
  it("starts a log, keeps every change in the program's file, and ends it", async () => {
    const p = contestPage();
    p.actions.startContest(" Field Day 2026 ");
    const log = runningContest(p.store.get())!;
    expect(log).toMatchObject({ name: "Field Day 2026", myCall: "K1ABC", myGrid: "FN42", nextSerial: 1, endedMs: null });
    p.actions.changeSettings((d) => void (d.band = { name: "40m", dial_khz: 7074 }));
    p.actions.logContestQso({ timeMs: 5, call: "w1aw", rcvdExch: "2b ema" });
    p.actions.logContestQso({ timeMs: 6, call: "W1AW", rcvdExch: "2B EMA" });
    p.actions.endContest();
    await flush();
    expect(toasts(p)).toEqual([
      "Field Day 2026 started. This is a new, separate log.",
      "Logged W1AW (new multiplier)",
      "W1AW is already in the log on 40m.",
      "Contest ended. The log is kept and can be exported from the Contest window.",
    ]);
    const files = saved(p);
    expect(files).toHaveLength(3);
    expect(files[1].contests[0].entries).toMatchObject([{ n: 1, call: "W1AW", band: "40m", freqKhz: 7074, sentExch: "3A EMA", rcvdExch: "2B EMA", mult: "EMA", points: 2 }]);
    expect(files[2]).toMatchObject({ active: null, contests: [{ endedMs: expect.any(Number) }] });
    // The first contact opens the running contest ADIF file with its header.
    const appended = p.fake.calls.filter(([c]) => c === "write_text_file").map(([, a]) => a);
    expect(appended).toEqual([{ name: "Field_Day_2026.adi", content: "WYR Decoder contest log: Field Day 2026\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:11>WYR Decoder <EOH>\r\n<EOR>\r\n", dir: null, append: true }]);
  });

  it("shows a failed save of the program's file at once, and keeps the log in the page", async () => {
    const p = contestPage({ contest_logs_save: new Error("No space left on device") });
    p.actions.startContest("");
    await flush();
    expect(toasts(p)).toContain("Could not save the contest logs: No space left on device");
    expect(p.store.get().contestSaveError).toBe("No space left on device");
    expect(runningContest(p.store.get())?.name).toMatch(/^ARRL Field Day \d{4}-\d{2}-\d{2}$/);
  });

  it("refuses to start on the first failing check, and resumes an earlier log in place of the running one", () => {
    const p = contestPage();
    p.actions.changeSettings((d) => void (d.contest.exch.fd_section = "EMX"));
    p.actions.startContest("x");
    expect(toasts(p)).toEqual(["Choose your ARRL/RAC section."]);
    expect(p.store.get().contests).toEqual([]);
    p.actions.changeSettings((d) => void (d.contest.exch.fd_section = "WI"));
    p.actions.startContest("first");
    const first = p.store.get().activeContestId!;
    p.actions.startContest("second");
    expect(p.store.get().contests.map((c) => c.endedMs === null)).toEqual([false, true]);
    p.actions.resumeContest(first);
    expect(runningContest(p.store.get())?.name).toBe("first");
    expect(p.store.get().contests.filter((c) => c.endedMs === null)).toHaveLength(1);
    p.actions.deleteContest(first);
    expect([p.store.get().activeContestId, p.store.get().contests.map((c) => c.name)]).toEqual([null, ["second"]]);
  });

  // The program's version comes with the start-up's app_info; before it the files say "dev".
  it("exports Cabrillo into the export folder and says where, or why not", async () => {
    const p = contestPage();
    p.actions.startContest("NA VHF 2025/01");
    const id = p.store.get().activeContestId!;
    await p.actions.exportContest(id, "cabrillo");
    const write = p.fake.calls.find(([c, a]) => c === "write_text_file" && a.name === "NA_VHF_2025_01.log");
    expect(write?.[1].content).toMatch(/^START-OF-LOG: 3\.0\r\nCREATED-BY: WYR Decoder dev\r\n/);
    expect(toasts(p)).toContain("Exported 0 QSOs to /x/file");
    const failing = contestPage({ write_text_file: new Error("Permission denied") });
    failing.actions.startContest("y");
    await failing.actions.exportContest(failing.store.get().activeContestId!, "csv");
    expect(toasts(failing)).toContain("Export failed: Permission denied");
  });
});
