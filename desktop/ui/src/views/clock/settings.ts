// The clock's member of the settings document, its choices, and what of it reaches the back end.

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";

export interface ClockSettings {
  /** Use the program clock, corrected online. */
  sync: boolean;
  /** "auto", one of TIME_SERVERS' host names, or "custom". */
  server: string;
  /** Used when `server` is "custom". */
  custom_server: string;
  interval_s: number;
}

export interface ClockMembers {
  clock: ClockSettings;
}

export const CLOCK_SETTINGS: SettingsSections<ClockMembers> = {
  clock: {
    defaults: { sync: true, server: "auto", custom_server: "", interval_s: 30 },
    keys: KEPT,
  },
};

// The first four are the automatic mode's servers in its order (the back end's list of them).
export const TIME_SERVERS: readonly (readonly [string, string])[] = [
  ["auto", "Automatic (tries each below in turn)"],
  ["pool.ntp.org", "NTP Pool Project (pool.ntp.org)"],
  ["time.cloudflare.com", "Cloudflare (time.cloudflare.com)"],
  ["time.google.com", "Google (time.google.com)"],
  ["time.windows.com", "Microsoft (time.windows.com)"],
  ["time.nist.gov", "NIST (time.nist.gov)"],
  ["ptbtime1.ptb.de", "PTB Germany (ptbtime1.ptb.de)"],
  ["custom", "Other (type its name below)"],
];

export const CHECK_INTERVALS: readonly (readonly [number, string])[] = [
  [15, "Every 15 seconds (the fastest)"],
  [30, "Every 30 seconds"],
  [60, "Every minute"],
  [120, "Every 2 minutes"],
  [300, "Every 5 minutes"],
  [900, "Every 15 minutes"],
];

export interface ClockConfig {
  enabled: boolean;
  server: string;
  intervalS: number;
  /** Equal keys: nothing changed for the back end. */
  key: string;
}

/** What timesync_config is sent for these settings: a blank custom name asks the automatic servers. */
export function clockConfig(clock: ClockSettings): ClockConfig {
  const server = clock.server === "custom" ? clock.custom_server.trim() || "auto" : clock.server;
  return { enabled: clock.sync, server, intervalS: clock.interval_s, key: [clock.sync, server, clock.interval_s].join("|") };
}
