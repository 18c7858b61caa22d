// What the Remote screen view and the remote page show, apart from their markup.

import type { Phase } from "../transmit/seqSteps";

/** The main window's server as its view shows it. */
export interface RemoteStatus {
  on: boolean;
  addr: string;
  error: string;
}

export const REMOTE_OFF: RemoteStatus = { on: false, addr: "", error: "" };

/** A random PIN of six digits, 100000 to 999999, from the browser's cryptographic source. */
export function newPin(random: (a: Uint32Array) => Uint32Array = (a) => crypto.getRandomValues(a)): string {
  // 900000 does not divide 2^32 evenly; drawing again above the last whole multiple keeps every PIN equally likely.
  const limit = Math.floor(0x1_0000_0000 / 900_000) * 900_000;
  const word = new Uint32Array(1);
  do random(word);
  while (word[0] >= limit);
  return String(100_000 + (word[0] % 900_000));
}

/** The "Connecting" group's line. */
export function connectionLine(status: RemoteStatus, enabled: boolean): { text: string; error: boolean } {
  if (status.error !== "") return { text: status.error, error: true };
  if (status.on) return { text: status.addr, error: false };
  return { text: enabled ? "Starting…" : "Off", error: false };
}

export interface StateWordInput {
  transmitting: boolean;
  armed: boolean;
  receiving: boolean;
}

/** The top card's state word and its tone. */
export function stateWord({ transmitting, armed, receiving }: StateWordInput): { text: string; tone: "red" | "amber" | "plain" | "dim" } {
  if (transmitting) return { text: "ON AIR", tone: "red" };
  if (armed) return { text: "TX armed", tone: "amber" };
  if (receiving) return { text: "RX", tone: "plain" };
  return { text: "stopped", tone: "dim" };
}

export interface StationLineInput {
  selected: string | null;
  dx: string | null;
  phase: Phase;
  grid: string | null;
}

/** The bottom card's two lines: who, and what about them. */
export function stationLines({ selected, dx, phase, grid }: StationLineInput): { who: string; what: string } {
  const who = selected ?? dx ?? "No station selected";
  if (selected !== null && grid) return { who, what: grid };
  if (phase !== "idle") return { who, what: phase.replace("_", " ") };
  if (selected !== null) return { who, what: "selected: press Call" };
  return { who, what: "tap a line to select it" };
}

