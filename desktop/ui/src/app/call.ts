// What every feature's commands are built on: the JSON values that cross to the back end, the
// connection they travel over, and how a failure becomes one text for the user.

import type { Invoke } from "../generated/contract";
import { CommandError } from "./commandError";

export type { Invoke, Json, JsonObject } from "../generated/contract";

export type Args = Record<string, unknown>;

/**
 * What the bridge needs of a connection: the page's WebSocket (bridge.ts) or the demonstration twin.
 * A failed call rejects with the command's error value, or with an Error carrying it.
 */
export interface Transport {
  invoke(cmd: string, args: Args): Promise<unknown>;
  listen(event: string, fn: (payload: unknown) => void): () => void;
}

/**
 * Sends one command and hands back its answer; a failure rejects with the transport's error.
 * Its name, arguments and result are those desktop/commands.json gives the command.
 */
export function createInvoke(transport: Transport): Invoke {
  return (cmd, ...args) => transport.invoke(cmd, args[0] ?? {}) as never;
}

/** An optional argument that was not given goes out as null. */
export function given<T>(value: T | null | undefined): T | null {
  return value ?? null;
}

/** A folder or file argument: an empty text means none. */
export function pathOrNull(value: string | null | undefined): string | null {
  return value ? value : null;
}

export const nothing = () => undefined;

/** The command's own error value out of a rejection: a transport Error carries it as its cause or its text. */
export function failureValue(reason: unknown): unknown {
  if (reason instanceof Error) {
    const cause = (reason as { cause?: unknown }).cause;
    return cause !== undefined ? cause : reason.message;
  }
  return reason;
}

/** A failure as one text for the user: "Error: " prefixes of string forms are dropped. */
export function errorText(reason: unknown): string {
  // A command's failure reads as its sentence, whatever details came with it.
  const value = reason instanceof CommandError ? reason.message : failureValue(reason);
  if (typeof value === "string") return value.replace(/^Error: /, "");
  if (isMessageObject(value)) return String(value.message);
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export type MessageObject = { message: unknown } & Record<string, unknown>;

export function isMessageObject(value: unknown): value is MessageObject {
  return typeof value === "object" && value !== null && "message" in value;
}
