// A call's failure as the page sees it: the back end's sentence (or object) and, when it sent
// one, the code that tells kinds of failure apart without reading the sentence.

/** The back end's codes, and "deadline" for a call the page stopped waiting for. */
export type CommandErrorCode = "not_built" | "unknown_command" | "bad_request" | "internal" | "deadline";

const CODES: readonly string[] = ["not_built", "unknown_command", "bad_request", "internal", "deadline"];

export class CommandError extends Error {
  constructor(
    message: string,
    readonly code: CommandErrorCode | null,
    /** The back end's error value itself (the account and support commands send objects). */
    readonly cause?: unknown,
  ) {
    super(message);
    this.name = "CommandError";
  }
}

function textOf(err: unknown): string {
  if (typeof err === "string") return err;
  const message = (err as { message?: unknown } | null)?.message;
  if (typeof message === "string") return message;
  return JSON.stringify(message !== undefined ? message : err);
}

/** The error of a failed answer {err, code}; an unknown code is kept out. */
export function answerError(err: unknown, code: unknown): CommandError {
  const known = typeof code === "string" && CODES.includes(code) ? (code as CommandErrorCode) : null;
  return new CommandError(textOf(err), known, err);
}

/** True for the failure of a command whose feature is not in this version. */
export function isNotBuilt(reason: unknown): boolean {
  return reason instanceof CommandError && reason.code === "not_built";
}
