// The store's record of the UDP input as its "udp-in-state" events change it.

import type { JsonObject } from "../../app/call";

/** The record after a "udp-in-state": an empty address keeps the one shown, and a null client the
 *  one known while still listening; stopping forgets the client and the peer's status. */
export function udpAfterState(udp: JsonObject, p: JsonObject): JsonObject {
  const listening = p.listening === true;
  const address = typeof p.address === "string" && p.address !== "" ? p.address : (udp.address ?? "");
  const client = p.client ?? (listening ? (udp.client ?? null) : null);
  return { ...udp, listening, address, client, message: p.message ?? "", ...(listening ? {} : { status: null }) };
}
