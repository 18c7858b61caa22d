// Loading the settings document at start-up and saving it 350 ms after the last change in a
// burst. The quit path flushes, so a change made just before closing still reaches the disk.

import type { Args } from "./bridge";
import { appTransport } from "./commands";
import type { SettingsPersistence } from "./feature";
import { normalizeSettings, type Settings } from "./settings";

export type Invoke = (cmd: string, args?: Args) => Promise<unknown>;

export const SAVE_DELAY_MS = 350;

/** Calls go through the page's connection, so a plain browser reaches the demonstration twin. */
export const pageInvoke: Invoke = (cmd, args = {}) => appTransport().invoke(cmd, args);

export interface PersistenceOptions {
  invoke?: Invoke;
  /** A problem the operator should hear of (a failed save, unreadable settings): the frame shows
   *  it as an error toast, which also writes it to the program log. */
  report: (message: string) => void;
  /** Runs when a burst of changes has settled and its save was sent. */
  onSettled?: (doc: Settings) => void;
}

function reason(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function saveFailedText(err: unknown): string {
  return `Could not save the settings: ${reason(err)}`;
}

export function createSettingsPersistence(options: PersistenceOptions): SettingsPersistence {
  const invoke = options.invoke ?? pageInvoke;
  let latest: Settings | null = null;
  // Each document handed in gets a number; `saved` is the newest one the back end accepted.
  let version = 0;
  let saved = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // Saves not yet answered, with the number of the document each carries.
  const inFlight = new Map<Promise<void>, number>();

  function cancelTimer() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function send(doc: Settings, v: number): Promise<void> {
    const call = invoke("save_settings", { json: JSON.stringify(doc) }).then(() => {
      saved = Math.max(saved, v);
    });
    inFlight.set(call, v);
    const done = () => inFlight.delete(call);
    call.then(done, done);
    return call;
  }

  function sendReported(doc: Settings, v: number): Promise<void> {
    return send(doc, v).catch((err) => options.report(saveFailedText(err)));
  }

  function defaultsBecause(problem: string): Settings {
    options.report(problem);
    return normalizeSettings(null);
  }

  return {
    async load() {
      let text: unknown;
      try {
        text = await invoke("load_settings");
      } catch (err) {
        return defaultsBecause(`Could not read the settings (${reason(err)}). Starting with the defaults.`);
      }
      // No file yet: the defaults, and nothing to tell.
      if (text === null || text === undefined) return normalizeSettings(null);
      let parsed: unknown = null;
      try {
        parsed = typeof text === "string" ? JSON.parse(text) : null;
      } catch {
        parsed = null;
      }
      if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
        return defaultsBecause("The saved settings are damaged. Starting with the defaults.");
      }
      return normalizeSettings(parsed);
    },

    schedule(doc) {
      latest = doc;
      version += 1;
      cancelTimer();
      timer = setTimeout(() => {
        timer = null;
        void sendReported(doc, version);
        options.onSettled?.(doc);
      }, SAVE_DELAY_MS);
    },

    saveNow(doc) {
      cancelTimer();
      latest = doc;
      version += 1;
      return send(doc, version);
    },

    async flush() {
      cancelTimer();
      // A document whose save is still under way is not sent twice.
      const underWay = [...inFlight.values()].includes(version);
      if (latest !== null && saved < version && !underWay) void sendReported(latest, version);
      await Promise.allSettled([...inFlight.keys()]);
    },
  };
}
