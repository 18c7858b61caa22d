import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TOAST_MS } from "./actions";
import { testStore } from "./testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("store operations", () => {
  it.each([
    [["health", "health"], "operate"],
    [["operate", "operate"], "operate"],
    [["log"], "log"],
    [["nonsense"], "operate"],
    [["log", "support"], "support"],
  ])("views %j end on %s", (clicks, view) => {
    const { store, actions } = testStore();
    for (const v of clicks) actions.setView(v);
    expect(store.get().view).toBe(view);
  });

  it("keeps four toasts at most, each for 5 s, and logs all but ok ones", () => {
    const { store, actions, log } = testStore();
    actions.toast("ok", "1");
    actions.toast("info", "2");
    actions.toast("warn", "3");
    actions.toast("error", "4");
    actions.toast("ok", "5");
    expect(store.get().toasts.map((t) => t.text)).toEqual(["2", "3", "4", "5"]);
    expect(log.mock.calls.map(([tag]) => tag)).toEqual(["ui", "ui", "ui"]);
    vi.advanceTimersByTime(TOAST_MS);
    expect(store.get().toasts).toEqual([]);
  });

  it("a settings change stores a new document, recomputes the preset and schedules the save", () => {
    const { store, actions, scheduleSave } = testStore();
    const before = store.get().settings;
    actions.changeSettings((d) => void (d.decoder.passes = 1));
    const after = store.get().settings;
    expect(after).not.toBe(before);
    expect(after.decoder.depth).toBe("custom");
    expect(before.decoder.passes).toBe(4);
    actions.changeSettings((d) => void (d.mode = "FT4"));
    expect(store.get().slotMs).toBe(7500);
    expect(scheduleSave).toHaveBeenCalledTimes(2);
  });

  it("shows one notice at a time for 9 s", () => {
    const { store, actions } = testStore();
    actions.notify("Update available", "first");
    vi.advanceTimersByTime(5000);
    actions.notify("CQ", "second");
    vi.advanceTimersByTime(4000);
    expect(store.get().notice?.body).toBe("second");
    vi.advanceTimersByTime(5000);
    expect(store.get().notice).toBeNull();
  });

  it("opens the settings at the named section, else at the one shown last, station at first", () => {
    const { store, actions } = testStore();
    const opened: (string | null)[] = [];
    actions.openSettings();
    opened.push(store.get().settingsOpen);
    actions.openSettings("display");
    opened.push(store.get().settingsOpen);
    actions.closeSettings();
    opened.push(store.get().settingsOpen);
    actions.openSettings();
    opened.push(store.get().settingsOpen);
    expect(opened).toEqual(["station", "display", null, "display"]);
  });
});
