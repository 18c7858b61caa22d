import { describe, expect, it } from "vitest";
import type { TimeSyncStatus } from "./commands";
import { agoText, lightColour, lightTooltip, nextCheckText, pcClockText, statusLine, timeSyncFields, utcClockTooltip } from "./status";

const NOW = 1_800_000_000_000;

function status(changes: Partial<TimeSyncStatus> = {}): TimeSyncStatus {
  return {
    enabled: true, synced: true, offset_ms: 12.34, rtt_ms: 23.6, server: "pool.ntp.org", address: "192.0.2.7", stratum: 2,
    last_ok_ms: NOW - 30_000, last_try_ms: NOW - 30_000, next_check_ms: NOW + 4_600, checks_ok: 3, checks_failed: 1,
    last_error: "", interval_s: 30, choice: "auto", ...changes,
  };
}

describe("the store's fields of a status", () => {
  it.each<[string, Partial<TimeSyncStatus>, number]>([
    ["synced: the page's clock takes the offset", {}, 12.34],
    ["not synced: the browser's clock as it is", { synced: false }, 0],
    ["off, with the last figures kept: as it is", { enabled: false }, 0],
  ])("%s", (_name, changes, offset) => {
    const s = status(changes);
    expect(timeSyncFields(s)).toEqual({ timeSync: s, clockOffset: offset });
  });
});

describe("the status panel's line", () => {
  it.each<[Partial<TimeSyncStatus>, string, string]>([
    [{ enabled: false }, "off", "Off: the program is using this PC's clock exactly as it is."],
    [{ last_error: "pool.ntp.org did not answer in time" }, "wait",
      "The last check failed (pool.ntp.org did not answer in time). Using the last good answer from 30 s ago."],
    [{}, "ok", "In step with pool.ntp.org (192.0.2.7)"],
    [{ synced: false, last_error: "could not find pool.ntp.org (no internet?)" }, "bad",
      "No time server has answered yet (could not find pool.ntp.org (no internet?)). The PC's clock is used until one does."],
    [{ synced: false }, "wait", "Asking the time server…"],
  ])("%o is %s", (changes, state, text) => {
    expect(statusLine(status(changes), NOW)).toEqual({ state, text });
  });
});

describe("the panel's figures", () => {
  it.each<[number, string]>([
    [0.4, "spot on"],
    [-0.49, "spot on"],
    [12.34, "12 ms behind true time"],
    [-3.21, "3.2 ms ahead of true time"],
    [9.96, "10.0 ms behind true time"],
  ])("an offset of %s ms reads %s", (offset, text) => {
    expect(pcClockText(offset)).toBe(text);
  });

  it.each<[number, string]>([
    [0, "never"],
    [NOW + 5_000, "0 s ago"],
    [NOW - 89_400, "89 s ago"],
    [NOW - 90_000, "2 min ago"],
    [NOW - 3_600_000, "60 min ago"],
  ])("a last good check at %s was %s", (ms, text) => {
    expect(agoText(ms, NOW)).toBe(text);
  });

  it.each<[number, string]>([
    [0, "-"],
    [NOW + 4_600, "5 s"],
    [NOW - 2_000, "0 s"],
  ])("the next check at %s is in %s", (ms, text) => {
    expect(nextCheckText(ms, NOW)).toBe(text);
  });
});

describe("the Sync light", () => {
  it.each<[string, Partial<TimeSyncStatus>, "ok" | "bad" | null, string]>([
    ["synced", {}, null, "green"],
    ["asking", { synced: false }, null, "amber"],
    ["a good check while asking", { synced: false }, "ok", "green"],
    ["a failed check while a correction is in force", { last_error: "x" }, "bad", "red"],
  ])("%s is %s", (_name, changes, flash, colour) => {
    expect(lightColour(status(changes), flash)).toBe(colour);
  });

  it("says how far the PC is off and which way, or why it is not", () => {
    expect(lightTooltip(status({ offset_ms: -3.21 }))).toBe(
      "WYR Clock Sync: in step with pool.ntp.org; this PC is 3.2 ms ahead of true time. Checks every 30 s. The light flashes at each check.",
    );
    expect(lightTooltip(status({ synced: false, last_error: "a.test did not answer in time" }))).toBe(
      "WYR Clock Sync: no time server has answered yet (a.test did not answer in time). Using this PC's clock.",
    );
    expect(lightTooltip(status({ synced: false }))).toBe("WYR Clock Sync: asking the time server…");
  });
});

describe("the UTC clock's tooltip", () => {
  it.each<[TimeSyncStatus | null, string]>([
    [null, "Time from this PC's clock (program clock is off)"],
    [status({ enabled: false }), "Time from this PC's clock (program clock is off)"],
    [status({ synced: false }), "Program clock is on but no time server has answered yet: using this PC's clock"],
    [status({ offset_ms: 12.34 }), "Program clock: corrected online by +12.3 ms (pool.ntp.org)"],
    [status({ offset_ms: -0.04 }), "Program clock: corrected online by -0.0 ms (pool.ntp.org)"],
  ])("%#", (s, text) => {
    expect(utcClockTooltip(s)).toBe(text);
  });
});
