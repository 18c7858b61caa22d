// The back end's events as the store receives them: one listener per event, each handing
// the payload to the store's handler of the same name.

import type { Commands, DecodeRecord, Json, JsonObject, RigStatus, TimeSyncStatus, Transport, WyrAppSnapshot } from "./commands";

/** The events the store handles, in one subscription. */
export const STORE_EVENTS = [
  "wf-rows",
  "level",
  "decode",
  "slot",
  "slot-decoding",
  "slot-done",
  "rx-state",
  "rig-status",
  "tx-state",
  "udp-reply",
  "udp-halt",
  "wyrapp-state",
  "wyrapp-cmd",
  "wyrapp-halt",
  "wyrapp-log",
  "udp-in-status",
  "udp-in-logged",
  "udp-in-state",
  "udp-in-clear",
  "time-sync",
  "close-requested",
] as const;

/** Events that their own views follow directly. */
export const VIEW_EVENTS = [
  "link-ui",
  "link-level",
  "link-status",
  "link-tx",
  "remote-in",
  "qrz-fetch",
  "qrz-fetch-note",
] as const;

export type StoreEvent = (typeof STORE_EVENTS)[number];
export type ViewEvent = (typeof VIEW_EVENTS)[number];

export interface SlotPayload {
  slot: string;
  slot_ms: number;
}

export interface EventPayloads {
  "wf-rows": { rows: number[][]; t_ms: number };
  level: { peak: number | null; rms: number | null };
  decode: DecodeRecord;
  slot: SlotPayload;
  "slot-decoding": SlotPayload;
  "slot-done": SlotPayload & { count: number; elapsed_ms: number };
  "rx-state": { state: "running" | "error" | "stopped"; message: string };
  "rig-status": RigStatus;
  "tx-state": JsonObject & { state: string };
  "udp-reply": { message: string; df: number; snr: number; dt: number | null; ms_since_midnight: number };
  "udp-halt": null;
  "wyrapp-state": WyrAppSnapshot;
  "wyrapp-cmd": JsonObject;
  "wyrapp-halt": Json;
  "wyrapp-log": Json;
  "udp-in-status": JsonObject;
  "udp-in-logged": JsonObject;
  "udp-in-state": JsonObject;
  "udp-in-clear": null;
  "time-sync": TimeSyncStatus;
  "close-requested": Json;
  "link-ui": Json;
  "link-level": Json;
  "link-status": Json;
  "link-tx": Json;
  "remote-in": Json;
  "qrz-fetch": Json;
  "qrz-fetch-note": Json;
}

export type EventHandlers = { [E in StoreEvent]: (payload: EventPayloads[E]) => void };

const ignore = () => {};

/**
 * Registers the store's listeners. A close request is first reported to the back end as
 * the dialog being open, so that it waits for the user; only once that listener exists is
 * the front end declared ready, since until then the back end closes the window by itself.
 */
export function subscribeEvents(
  transport: Transport,
  calls: Pick<Commands, "closeDialogState" | "frontendReady">,
  handlers: EventHandlers,
): () => void {
  const stops = STORE_EVENTS.map((event) =>
    transport.listen(event, (payload) => {
      if (event === "close-requested") calls.closeDialogState(true).catch(ignore);
      (handlers[event] as (p: unknown) => void)(payload);
    }),
  );
  calls.frontendReady().catch(ignore);
  return () => {
    for (const stop of stops.splice(0)) stop();
  };
}
