// Test helpers: a store with its operations, a transport whose calls a test answers, the commands
// over a recording transport, and the main window started on a table of answers.
import { describe, expect, it, vi } from "vitest";
import { createActions } from "./actions";
import { CommandError } from "./commandError";
import type { Transport } from "./call";
import { createAppBridge } from "./commands";
import type { AppState, Commands } from "./joined";
import { createCommands, createEventHandlers, initialState } from "./parts";
import { defaultSettings, normalizeSettings } from "./settings";
import { createSettingsPersistence } from "./settingsPersistence";
import { startMainWindow } from "./startup";
import { createStore } from "./store";

/** The store's state before start-up, as a fresh page has it. */
export function freshState(nowMs = 0): AppState {
  return initialState(nowMs, defaultSettings());
}

/** A store with its operations over a transport that answers from `answers` (the main window's by default). */
export function testStore(answers: Record<string, Answer> = BUILT, role = { main: true, demo: false }) {
  const fake = fakeTransport(answers);
  const bridge = createAppBridge(fake.transport, role.demo);
  const store = createStore(freshState());
  const log = vi.fn();
  const scheduleSave = vi.fn();
  const actions = createActions({ store, bridge, role, log, scheduleSave, applySettings: () => undefined });
  return { store, actions, log, scheduleSave, bridge, fake };
}

/** A value, or a function of the arguments that gives it. */
export type Answer = unknown;

/** Answers each command from the table: a value, a function of the arguments, or an Error to
 *  reject with; a command missing from the table fails as a feature not built. */
export function fakeTransport(answers: Record<string, Answer>) {
  const calls: [string, Record<string, unknown>][] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const transport: Transport = {
    invoke(cmd, args) {
      calls.push([cmd, args]);
      if (!(cmd in answers)) return Promise.reject(new CommandError(`The feature of ${cmd} is not available yet in this version.`, "not_built"));
      const answer = answers[cmd];
      const value = typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
      return value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
    },
    listen(event, fn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
      return () => set.delete(fn);
    },
  };
  const emit = (event: string, payload: unknown) => {
    for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
  };
  const listening = (event: string) => (listeners.get(event)?.size ?? 0) > 0;
  return { transport, calls, emit, listening, names: () => calls.map(([c]) => c) };
}

/** The commands over a transport that records each call and answers it from `answer`. */
export function commandRecorder(answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const transport: Transport = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return answer(cmd);
    },
    listen: () => () => {},
  };
  return { calls, commands: createCommands(transport) };
}

export type ArgumentCase = [string, (c: Commands) => Promise<unknown>, string, Record<string, unknown>];

/** Each case: the method call sends exactly this command with this argument object. */
export function describeArguments(cases: ArgumentCase[]): void {
  describe("argument objects", () => {
    it.each<ArgumentCase>(cases)("%s", async (_label, call, cmd, args) => {
      const { calls, commands } = commandRecorder();
      await call(commands);
      expect(calls).toEqual([{ cmd, args }]);
    });
  });
}

/** What a transport may reject with: an Error carrying the back end's value. */
export const carrying = (value: unknown) => Object.assign(new Error(String(value)), { cause: value });

// The commands this version already answers; every other one says "not available yet".
export const BUILT: Record<string, Answer> = {
  load_settings: null,
  save_settings: null,
  app_info: { name: "WYR Decoder", version: "1.3.10", core: "qv-core", threads: 8, maker_site: "", support_address: "" },
  applog_write: null,
  ui_alive: 0,
  frontend_ready: null,
  close_dialog_state: null,
};

/** The main window's start-up on the answers; the test runs on fake timers. */
export async function startWith(answers: Record<string, Answer>, demo = false) {
  const t = testStore(answers, { main: true, demo });
  const { fake, bridge } = t;
  const persistence = createSettingsPersistence({ invoke: (cmd, args = {}) => fake.transport.invoke(cmd, args), report: (m) => t.actions.toast("error", m) });
  const stop = await startMainWindow({
    bridge,
    store: t.store,
    actions: t.actions,
    persistence,
    log: t.log,
    applySettings: () => undefined,
    handlers: createEventHandlers({ store: t.store, actions: t.actions, closeRequested: () => t.store.set({ closeConfirm: true }) }),
  });
  await vi.advanceTimersByTimeAsync(0);
  return { ...fake, ...t, stop };
}

// Reads a dotted path ("decoder.f_min") out of a document.
function at(doc: unknown, path: string): unknown {
  return path.split(".").reduce<unknown>((v, k) => (v as Record<string, unknown> | undefined)?.[k], doc);
}

export type NormalizingCase = [string, unknown, string, unknown];

/** Each case: the loaded document normalises to the value at the dotted path. */
export function describeNormalizing(cases: NormalizingCase[]): void {
  describe("normalizeSettings", () => {
    it.each<NormalizingCase>(cases)("%s", (_name, loaded, path, expected) => {
      expect(at(normalizeSettings(loaded), path)).toEqual(expected);
    });
  });
}
