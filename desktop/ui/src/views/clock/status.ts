// What the page makes of the synchroniser's status: the store's clock offset, the words of the
// status panel, the Sync light's colour and the tooltips.

import type { TimeSyncStatus } from "./commands";

export type StatusState = "ok" | "wait" | "bad" | "off";

/** The store's fields for a status: the page's clock follows the correction while one is in force. */
export function timeSyncFields(status: TimeSyncStatus): { timeSync: TimeSyncStatus; clockOffset: number } {
  return { timeSync: status, clockOffset: status.enabled && status.synced ? status.offset_ms : 0 };
}

/** How long ago `ms` was: "never" for 0, seconds below 90 s, minutes after. */
export function agoText(ms: number, now: number): string {
  if (ms === 0) return "never";
  const seconds = Math.max(0, Math.round((now - ms) / 1000));
  if (seconds < 90) return `${seconds} s ago`;
  return `${Math.round((now - ms) / 60_000)} min ago`;
}

export function statusLine(s: TimeSyncStatus, now: number): { state: StatusState; text: string } {
  if (!s.enabled) return { state: "off", text: "Off: the program is using this PC's clock exactly as it is." };
  if (s.synced && s.last_error) {
    return { state: "wait", text: `The last check failed (${s.last_error}). Using the last good answer from ${agoText(s.last_ok_ms, now)}.` };
  }
  if (s.synced) return { state: "ok", text: `In step with ${s.server} (${s.address})` };
  if (s.last_error) {
    return { state: "bad", text: `No time server has answered yet (${s.last_error}). The PC's clock is used until one does.` };
  }
  return { state: "wait", text: "Asking the time server…" };
}

const side = (offsetMs: number) => (offsetMs > 0 ? "behind" : "ahead of");

/** "spot on", or how far and which way this PC's clock is from true time. */
export function pcClockText(offsetMs: number): string {
  const size = Math.abs(offsetMs);
  if (size < 0.5) return "spot on";
  return `${size.toFixed(size < 10 ? 1 : 0)} ms ${side(offsetMs)} true time`;
}

export function nextCheckText(nextCheckMs: number, now: number): string {
  if (nextCheckMs === 0) return "-";
  return `${Math.max(0, Math.round((nextCheckMs - now) / 1000))} s`;
}

export type Flash = "ok" | "bad" | null;

/** The flash a finished check gives the light. */
export function checkFlash(s: TimeSyncStatus): Flash {
  return s.last_error ? "bad" : "ok";
}

export function lightColour(s: TimeSyncStatus, flash: Flash): "red" | "green" | "amber" {
  if (flash === "bad") return "red";
  if (s.synced || flash === "ok") return "green";
  return "amber";
}

export function lightTooltip(s: TimeSyncStatus): string {
  if (s.synced) {
    return (
      `WYR Clock Sync: in step with ${s.server}; this PC is ${Math.abs(s.offset_ms).toFixed(1)} ms ${side(s.offset_ms)} true time. ` +
      `Checks every ${s.interval_s} s. The light flashes at each check.`
    );
  }
  if (s.last_error) return `WYR Clock Sync: no time server has answered yet (${s.last_error}). Using this PC's clock.`;
  return "WYR Clock Sync: asking the time server…";
}

/** The tooltip of the UTC clock in the top strip. */
export function utcClockTooltip(s: TimeSyncStatus | null): string {
  if (!s?.enabled) return "Time from this PC's clock (program clock is off)";
  if (!s.synced) return "Program clock is on but no time server has answered yet: using this PC's clock";
  return `Program clock: corrected online by ${s.offset_ms > 0 ? "+" : ""}${s.offset_ms.toFixed(1)} ms (${s.server})`;
}
