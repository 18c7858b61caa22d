import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILT, startWith } from "../../app/testPage";
import { clockConfig, type ClockSettings } from "./settings";
import type { TimeSyncStatus } from "./commands";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const SYNCED: TimeSyncStatus = {
  enabled: true, synced: true, offset_ms: -2500.25, rtt_ms: 0.4, server: "127.0.0.1:11123", address: "127.0.0.1", stratum: 8,
  last_ok_ms: 1, last_try_ms: 1, next_check_ms: 30_001, checks_ok: 1, checks_failed: 0, last_error: "", interval_s: 30, choice: "x",
};

describe("the settings sent to the synchroniser", () => {
  const clock = (changes: Partial<ClockSettings>): ClockSettings => ({ sync: true, server: "auto", custom_server: "", interval_s: 30, ...changes });
  it.each<[string, Partial<ClockSettings>, string]>([
    ["a named server as it is", { server: "time.nist.gov" }, "time.nist.gov"],
    ["a custom name, trimmed", { server: "custom", custom_server: "  ntp.example.org:1123 " }, "ntp.example.org:1123"],
    ["a blank custom name asks the automatic servers", { server: "custom", custom_server: "   " }, "auto"],
    ["a custom name not chosen is not sent", { server: "auto", custom_server: "ntp.example.org" }, "auto"],
  ])("%s", (_name, changes, server) => {
    const sent = clockConfig(clock(changes));
    expect(sent).toMatchObject({ enabled: true, server, intervalS: 30 });
  });

  it("change their key only when what is sent changes", () => {
    const base = clockConfig(clock({}));
    expect(clockConfig(clock({ custom_server: "ntp.example.org" })).key).toBe(base.key);
    expect(clockConfig(clock({ sync: false })).key).not.toBe(base.key);
    expect(clockConfig(clock({ interval_s: 60 })).key).not.toBe(base.key);
  });
});

describe("the page's clock", () => {
  it("follows the correction of each time-sync event, and the browser's own clock when off", async () => {
    const s = await startWith({ ...BUILT, timesync_status: { ...SYNCED, enabled: false, synced: false } });
    expect(s.store.get().timeSync).toBeNull();

    s.emit("time-sync", SYNCED);
    expect(s.store.get().timeSync).toEqual(SYNCED);
    expect(s.store.get().clockOffset).toBe(-2500.25);

    s.emit("time-sync", { ...SYNCED, enabled: false, synced: false });
    expect(s.store.get().clockOffset).toBe(0);
    expect(s.store.get().timeSync?.offset_ms).toBe(-2500.25);
    s.stop();
  });

  it("takes the status asked at start-up when the synchroniser is already on", async () => {
    const s = await startWith({ ...BUILT, timesync_status: SYNCED });
    expect(s.names().filter((n) => n === "timesync_status")).toHaveLength(1);
    expect(s.store.get().clockOffset).toBe(-2500.25);
    s.stop();
  });
});
