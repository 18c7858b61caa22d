import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  closeQuestionText,
  createCloseConfirmation,
  createHeartbeat,
  createPageLog,
  guardedReload,
  HEARTBEAT_MS,
  RELOADS_KEY,
  RESTARTED_EARLIER_TEXT,
  RESTARTED_TEXT,
  startBlankCheck,
  startHeartbeat,
} from "./screenHealth";
import { testStore } from "./testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("heartbeat", () => {
  it.each([
    // counts answered one after the other, the lines logged and the toasts shown
    { counts: [0, 0, 0], logged: [], toasts: [] },
    { counts: [2, 2], logged: [2], toasts: [RESTARTED_EARLIER_TEXT] },
    { counts: [0, 1, 1, 3], logged: [1, 3], toasts: [RESTARTED_TEXT, RESTARTED_TEXT] },
  ])("counts $counts", async ({ counts, logged, toasts }) => {
    const answers = [...counts];
    const log = vi.fn();
    const toast = vi.fn();
    const beat = createHeartbeat({ uiAlive: async () => answers.shift()!, log, toast });
    for (let i = 0; i < counts.length; i++) await beat.tick();
    expect(log.mock.calls).toEqual(logged.map((c) => ["ui", `the screen was restarted by the watchdog (restart number ${c})`]));
    expect(toast.mock.calls).toEqual(toasts.map((t) => ["warn", t]));
  });

  it("a failed call changes nothing, and the ticks run at once and every 10 s", async () => {
    const uiAlive = vi.fn().mockRejectedValueOnce(new Error("lost")).mockResolvedValue(1);
    const toast = vi.fn();
    const beat = createHeartbeat({ uiAlive, log: vi.fn(), toast });
    const stop = startHeartbeat(beat.tick);
    expect(uiAlive).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS);
    expect(uiAlive).toHaveBeenCalledTimes(2);
    // The failure left the count unknown, so 1 is a restart from before this page.
    expect(toast).toHaveBeenCalledWith("warn", RESTARTED_EARLIER_TEXT);
    stop();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 3);
    expect(uiAlive).toHaveBeenCalledTimes(2);
  });
});

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

describe("guarded reload", () => {
  it("allows three reloads within 120 s, then refuses until the oldest is older", () => {
    const storage = memoryStorage();
    const reload = vi.fn();
    let now = 1_000_000;
    const deps = { storage, now: () => now, reload, busy: () => false };
    expect([guardedReload(deps), guardedReload(deps), guardedReload(deps), guardedReload(deps)]).toEqual([true, true, true, false]);
    expect(reload).toHaveBeenCalledTimes(3);
    now += 120_000;
    expect(guardedReload(deps)).toBe(true);
    expect(JSON.parse(storage.data.get(RELOADS_KEY)!)).toEqual([now]);
  });

  it("reloads even when the history cannot be read or kept", () => {
    const reload = vi.fn();
    const broken = { getItem: () => "{not json", setItem: () => undefined };
    const full = { getItem: () => null, setItem: () => { throw new Error("quota"); } };
    expect(guardedReload({ storage: broken, now: () => 1, reload, busy: () => false })).toBe(true);
    expect(guardedReload({ storage: full, now: () => 1, reload, busy: () => false })).toBe(true);
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("never reloads while a transmission is on the air or armed", () => {
    const reload = vi.fn();
    expect(guardedReload({ storage: memoryStorage(), now: () => 1, reload, busy: () => true })).toBe(false);
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("blank-screen check", () => {
  it("reloads after three empty checks in a row", () => {
    let children = 0;
    const root = () => ({ childElementCount: children }) as Element;
    const reload = vi.fn(() => true);
    startBlankCheck(root, reload);
    vi.advanceTimersByTime(10_000);
    children = 1;
    vi.advanceTimersByTime(5_000);
    children = 0;
    vi.advanceTimersByTime(10_000);
    expect(reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(5_000);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("page log", () => {
  it("lets at most 20 error lines through within a minute; other tags are not limited", () => {
    const write = vi.fn();
    let now = 0;
    const log = createPageLog(write, () => now);
    for (let i = 0; i < 25; i++) log("error", `e${i}`);
    log("ui", "still here");
    now = 60_000;
    log("error", "later");
    const errors = write.mock.calls.filter(([tag]) => tag === "error").map(([, t]) => t);
    expect(errors).toHaveLength(21);
    expect(errors.at(-1)).toBe("later");
    expect(write).toHaveBeenCalledWith("ui", "still here");
  });
});

describe("close confirmation", () => {
  function setup(save: () => Promise<void>, quit: () => Promise<null>) {
    const { store } = testStore();
    const closeDialogState = vi.fn(async () => null);
    const quitApp = vi.fn(quit);
    const closeWindow = vi.fn();
    const order: string[] = [];
    const close = createCloseConfirmation({
      store,
      commands: { closeDialogState, quitApp: () => (order.push("quit"), quitApp()) },
      save: () => (order.push("save"), save()),
      closeWindow,
    });
    return { store, close, closeDialogState, quitApp, closeWindow, order };
  }

  it("No closes the dialog and tells the back end", () => {
    const t = setup(async () => undefined, async () => null);
    t.close.requested();
    expect(t.store.get().closeConfirm).toBe(true);
    t.close.no();
    expect(t.store.get().closeConfirm).toBe(false);
    expect(t.closeDialogState).toHaveBeenCalledWith(false);
  });

  it("Yes saves first and quits; a save that never answers waits 150 ms only", async () => {
    const t = setup(() => new Promise(() => undefined), async () => null);
    const done = t.close.yes();
    await vi.advanceTimersByTimeAsync(149);
    expect(t.quitApp).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(t.order).toEqual(["save", "quit"]);
    expect(t.closeWindow).not.toHaveBeenCalled();
  });

  it("Yes with a failing save and a refused quit closes the window from the page", async () => {
    const t = setup(async () => Promise.reject(new Error("disk full")), async () => Promise.reject(new Error("no")));
    await t.close.yes();
    expect(t.quitApp).toHaveBeenCalledTimes(1);
    expect(t.closeWindow).toHaveBeenCalledTimes(1);
  });

  it("names the transmission only while one is on the air", () => {
    expect(closeQuestionText(false)).toBe(
      "Are you sure you want to close WYR Decoder? This will stop receiving and end your current session.",
    );
    expect(closeQuestionText(true)).toBe(
      "Are you sure you want to close WYR Decoder? This will stop receiving and cut the transmission you are sending and end your current session.",
    );
  });
});
