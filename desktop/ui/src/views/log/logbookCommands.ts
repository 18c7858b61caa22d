// The WYRlog online logbook.
import type { QsoDto } from "../log/commands";

import { createInvoke, given, type Json, type JsonObject, type Transport } from "../../app/call";

export interface WyrlogStatus {
  enabled: boolean;
  server: string;
  has_key: boolean;
  key_tail: string;
  queued: number;
  sent: number;
  blocked: boolean;
  last_error: string;
}

export interface LogbookCommands {
  wyrlogClear(): Promise<number>;
  wyrlogCount(): Promise<number>;
  /** The service's page as it came (readWyrlogPage reads it). */
  wyrlogFetch(afterId: number): Promise<Json>;
  wyrlogLookup(call: string): Promise<JsonObject | null>;
  wyrlogQueue(qso: QsoDto): Promise<null>;
  /** Answers [added, already there, skipped]. */
  wyrlogSendBatch(qsos: QsoDto[]): Promise<[number, number, number]>;
  /** `key` left out keeps the stored key; an empty text removes it. */
  wyrlogSet(enabled: boolean, server: string, key?: string | null): Promise<WyrlogStatus>;
  wyrlogStatus(): Promise<WyrlogStatus>;
  wyrlogTest(): Promise<string>;
}

export function createLogbookCommands(transport: Transport): LogbookCommands {
  const inv = createInvoke(transport);
  return {
    wyrlogClear: () => inv("wyrlog_clear"),
    wyrlogCount: () => inv("wyrlog_count"),
    wyrlogFetch: (afterId) => inv("wyrlog_fetch", { afterId }),
    wyrlogLookup: (call) => inv("wyrlog_lookup", { call }),
    wyrlogQueue: (qso) => inv("wyrlog_queue", { qso }),
    wyrlogSendBatch: (qsos) => inv("wyrlog_send_batch", { qsos }),
    wyrlogSet: (enabled, server, key) => inv("wyrlog_set", { enabled, server, key: given(key) }),
    wyrlogStatus: () => inv("wyrlog_status"),
    wyrlogTest: () => inv("wyrlog_test"),
  };
}
