// A call's failure as the page sees it: the back end's sentence, the code that tells kinds of
// failure apart without reading the sentence, and what the back end sent besides.

/** The back end's codes, and "deadline" for a call the page stopped waiting for. */
export const COMMAND_ERROR_CODES = [
  "invalid_argument",
  "not_found",
  "busy",
  "offline",
  "http_status",
  "auth",
  "io",
  "internal",
  "not_built",
  "unknown_command",
  "deadline",
] as const;

export type CommandErrorCode = (typeof COMMAND_ERROR_CODES)[number];

const CODES: readonly string[] = COMMAND_ERROR_CODES;

export class CommandError extends Error {
  /** The back end's error value as failureValue reads it: its details when it sent some, else its sentence. */
  readonly cause: unknown;

  constructor(
    message: string,
    readonly code: CommandErrorCode | null,
    /** What the back end sent besides the sentence (the account and support commands' object); null for nothing. */
    readonly details: unknown = null,
  ) {
    super(message);
    this.name = "CommandError";
    this.cause = details ?? message;
  }
}

// The back end always sends a sentence; anything else is shown as it came.
function textOf(err: unknown): string {
  return typeof err === "string" ? err : JSON.stringify(err);
}

/** The error of a failed answer {err, code, details}; an unknown code is kept out. */
export function answerError(err: unknown, code: unknown, details: unknown = null): CommandError {
  const known = typeof code === "string" && CODES.includes(code) ? (code as CommandErrorCode) : null;
  return new CommandError(textOf(err), known, details ?? null);
}

/** True for the failure of a command whose feature is not in this version. */
export function isNotBuilt(reason: unknown): boolean {
  return reason instanceof CommandError && reason.code === "not_built";
}
