// Test helpers: a store with its operations, and a transport whose calls a test answers.
import { vi } from "vitest";
import { createActions } from "./actions";
import { CommandError } from "./commandError";
import type { Transport } from "./call";
import { createStore, initialState } from "./store";

export function testStore() {
  const store = createStore(initialState(0));
  const log = vi.fn();
  const scheduleSave = vi.fn();
  const actions = createActions({ store, log, scheduleSave, applySettings: () => undefined });
  return { store, actions, log, scheduleSave };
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
