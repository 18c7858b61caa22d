// A sound-card input that failed is started again after a growing delay, at most eight times;
// a reception that then runs for a minute earns a fresh set of tries.

export const MAX_TRIES = 8;
export const RESET_AFTER_MS = 60_000;

/** 2 s, 4 s, 8 s, 16 s, then 30 s. */
export function restartDelayMs(triesMade: number): number {
  return Math.min(30_000, 2000 * 2 ** triesMade);
}

export const GAVE_UP_TEXT = "The sound card input could not be restarted after 8 tries. Check the sound card, then press Monitor.";

export function restartingText(delayMs: number, tryNumber: number): string {
  return `Sound card input stopped: restarting in ${Math.round(delayMs / 1000)} s (try ${tryNumber} of ${MAX_TRIES}).`;
}

export interface RestartDeps {
  toast(kind: "warn" | "error", text: string): void;
  /** Still worth a restart when the delay has passed (live source, still in error). */
  stillFailed(): boolean;
  restart(): void;
  /** Still running when the minute has passed. */
  stillRunning(): boolean;
}

export interface RestartPolicy {
  /** A start failed or the input reported an error. */
  failed(): void;
  /** The input reported that it runs. */
  running(): void;
  tries(): number;
}

export function createRestartPolicy(deps: RestartDeps): RestartPolicy {
  let tries = 0;
  let pending: ReturnType<typeof setTimeout> | null = null;
  let reset: ReturnType<typeof setTimeout> | null = null;
  return {
    failed() {
      if (pending !== null) return;
      if (tries >= MAX_TRIES) {
        deps.toast("error", GAVE_UP_TEXT);
        return;
      }
      const delay = restartDelayMs(tries);
      tries += 1;
      deps.toast("warn", restartingText(delay, tries));
      pending = setTimeout(() => {
        pending = null;
        if (deps.stillFailed()) deps.restart();
      }, delay);
    },
    running() {
      if (reset !== null) clearTimeout(reset);
      reset = setTimeout(() => {
        reset = null;
        if (deps.stillRunning()) tries = 0;
      }, RESET_AFTER_MS);
    },
    tries: () => tries,
  };
}
