import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRestartPolicy, GAVE_UP_TEXT, restartDelayMs } from "./restartPolicy";

describe("restart policy", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it.each([
    [0, 2000],
    [1, 4000],
    [2, 8000],
    [3, 16000],
    [4, 30000],
    [7, 30000],
  ])("after %d tries waits %d ms", (tries, ms) => expect(restartDelayMs(tries)).toBe(ms));

  function policy(state = { failed: true, running: false }) {
    const toasts: string[] = [];
    const restart = vi.fn();
    const p = createRestartPolicy({
      toast: (_kind, text) => toasts.push(text),
      stillFailed: () => state.failed,
      restart,
      stillRunning: () => state.running,
    });
    return { p, toasts, restart, state };
  }

  it("restarts after 2, 4, 8 and 16 s, then 30 s, and gives up at the ninth failure", () => {
    const { p, toasts, restart } = policy();
    for (let n = 1; n <= 8; n++) {
      p.failed();
      vi.advanceTimersByTime(restartDelayMs(n - 1) - 1);
      expect(restart).toHaveBeenCalledTimes(n - 1);
      vi.advanceTimersByTime(1);
      expect(restart).toHaveBeenCalledTimes(n);
    }
    expect(toasts.slice(0, 5)).toEqual([
      "Sound card input stopped: restarting in 2 s (try 1 of 8).",
      "Sound card input stopped: restarting in 4 s (try 2 of 8).",
      "Sound card input stopped: restarting in 8 s (try 3 of 8).",
      "Sound card input stopped: restarting in 16 s (try 4 of 8).",
      "Sound card input stopped: restarting in 30 s (try 5 of 8).",
    ]);
    p.failed();
    expect(toasts.at(-1)).toBe(GAVE_UP_TEXT);
    vi.advanceTimersByTime(60_000);
    expect(restart).toHaveBeenCalledTimes(8);
  });

  it("a failure while a restart is pending schedules no second one", () => {
    const { p, toasts, restart } = policy();
    p.failed();
    p.failed();
    vi.advanceTimersByTime(2000);
    expect([toasts.length, restart.mock.calls.length, p.tries()]).toEqual([1, 1, 1]);
  });

  it("does not restart when the source changed or the error cleared meanwhile", () => {
    const { p, restart, state } = policy();
    p.failed();
    state.failed = false;
    vi.advanceTimersByTime(2000);
    expect(restart).not.toHaveBeenCalled();
  });

  it("a minute of running clears the tries; a stop within it does not", () => {
    const { p, state } = policy();
    p.failed();
    p.failed();
    vi.advanceTimersByTime(2000);
    state.running = true;
    p.running();
    vi.advanceTimersByTime(59_999);
    expect(p.tries()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(p.tries()).toBe(0);

    p.failed();
    vi.advanceTimersByTime(2000);
    p.running();
    state.running = false;
    vi.advanceTimersByTime(60_000);
    expect(p.tries()).toBe(1);
  });
});
