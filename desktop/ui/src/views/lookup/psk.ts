// PSK Reporter's reports of who heard the station, as the store keeps them: the last answer, its
// time, the window it covers and its failure. A wider window than the answer's is asked again
// rather than drawn from the narrower answer.

import type { JsonObject } from "../../app/call";

export interface PskState {
  at: number;
  /** The window the answer covers, in seconds. */
  sinceS: number;
  reports: JsonObject[];
  error: string | null;
}

/** An answer under 4 minutes old without an error is used as it is. */
export const PSK_FRESH_MS = 4 * 60_000;

/** The seconds asked for: at least the last hour. */
export const pskSinceS = (minutes: number) => Math.max(3600, Math.round(minutes * 60));

export function pskIsFresh(psk: PskState | null, sinceS: number, now: number): boolean {
  return psk !== null && psk.error === null && psk.sinceS >= sinceS && now - psk.at < PSK_FRESH_MS;
}
