// The clock synchroniser's commands and the status it reports.

import { createInvoke, type Transport } from "../../app/call";

/** The back end's status of the synchroniser; times in ms since 1970 on the PC's own clock, 0 for never. */
export interface TimeSyncStatus {
  enabled: boolean;
  /** A correction learned from a time server is in force. */
  synced: boolean;
  offset_ms: number;
  rtt_ms: number;
  server: string;
  address: string;
  stratum: number;
  last_ok_ms: number;
  last_try_ms: number;
  next_check_ms: number;
  checks_ok: number;
  checks_failed: number;
  last_error: string;
  interval_s: number;
  choice: string;
}

export interface ClockCommands {
  timesyncCheckNow(): Promise<null>;
  timesyncConfig(enabled: boolean, server: string, intervalS: number): Promise<null>;
  timesyncStatus(): Promise<TimeSyncStatus>;
}

export function createClockCommands(transport: Transport): ClockCommands {
  const inv = createInvoke(transport);
  return {
    timesyncCheckNow: () => inv("timesync_check_now"),
    timesyncConfig: (enabled, server, intervalS) => inv("timesync_config", { enabled, server, intervalS }),
    timesyncStatus: () => inv("timesync_status"),
  };
}
