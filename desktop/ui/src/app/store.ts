// The front end's one place of state. A store is a value replaced on every change, so a
// listener can tell what changed by comparing value objects (the pop-out mirror relies on it).

import { useSyncExternalStore } from "react";
import type { AppState } from "./joined";

export interface Store<S> {
  get(): S;
  set(change: Partial<S> | ((state: S) => Partial<S>)): void;
  /** Runs fn after every change with the new and the previous state. */
  subscribe(fn: (state: S, previous: S) => void): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<(state: S, previous: S) => void>();
  return {
    get: () => state,
    set(change) {
      const patch = typeof change === "function" ? change(state) : change;
      const previous = state;
      state = { ...state, ...patch };
      for (const fn of [...listeners]) fn(state, previous);
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

/** A React component's view of one part of a store; it re-renders when that part changes. */
export function useStore<S extends object, T>(store: Store<S>, select: (state: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

export type { AppState };

export type AppStore = Store<AppState>;
