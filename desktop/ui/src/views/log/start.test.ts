import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILT, startWith } from "../../app/testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it("warns of a shared log that could not be opened", async () => {
    const s = await startWith({ ...BUILT, qso_shared_info: { path: "", shared: true, id: "", count: 0, mismatch: false, problem: "locked", backup_dir: "" } });
    expect(s.store.get().toasts.map((t) => t.text)).toEqual([
      "The shared WYR log could not be opened (locked). This program is using its own log for now.",
    ]);
    s.stop();
  });

  it("asks about a shared log that is not the one used last time, with its count, and accepts it on OK", async () => {
    const info = { path: "/home/op/.local/share/QuorvaneHamRadio/qso_log.sqlite3", shared: true, id: "ab", count: 1234, mismatch: true, problem: "", backup_dir: "" };
    const s = await startWith({ ...BUILT, qso_shared_info: info, qso_shared_accept: null });
    const question = s.store.get().question;
    expect(question?.text.split("\n")).toEqual([
      "The shared WYR log in /home/op/.local/share/QuorvaneHamRadio/qso_log.sqlite3 is not the same log this program used last time (1234 contacts).",
      "",
      "This can happen if the log was restored from a backup, replaced, or this PC was set up again.",
      "",
      "OK: use this log from now on.",
      "Cancel: change nothing; you will be asked again next time.",
    ]);
    expect(s.names()).not.toContain("qso_shared_accept");
    question?.answer(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.names()).toContain("qso_shared_accept");
    s.stop();
  });

  it("says how many contacts of the program's own log came over to the shared log", async () => {
    const info = { path: "", shared: true, id: "", count: 0, mismatch: false, problem: "", backup_dir: "", backup_problem: "" };
    for (const [takenOver, text] of [
      [1, "1 contact kept in this program's own log while the shared log was unavailable was added to the shared log."],
      [3, "3 contacts kept in this program's own log while the shared log was unavailable were added to the shared log."],
    ] as const) {
      const s = await startWith({ ...BUILT, qso_shared_info: { ...info, taken_over: takenOver } });
      expect(s.store.get().toasts.map((t) => t.text)).toEqual([text]);
      s.stop();
    }
    const none = await startWith({ ...BUILT, qso_shared_info: { ...info, taken_over: 0 } });
    expect(none.store.get().toasts).toEqual([]);
    none.stop();
  });
});
