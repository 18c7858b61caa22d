import { describe, expect, it, vi } from "vitest";
import type { Transport } from "./call";
import { subscribeEvents } from "./events";
import type { EventHandlers } from "./joined";
import { createCommands } from "./parts";

const STORE_EVENTS = ["level", "decode", "rx-state", "close-requested"] as const;
type StoreEvent = (typeof STORE_EVENTS)[number];

// A transport that keeps a journal of what was registered, called and handled, in order.
function fakeTransport(answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null)) {
  const journal: string[] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const transport: Transport = {
    invoke: (cmd, args) => {
      journal.push(`call ${cmd} ${JSON.stringify(args)}`);
      return answer(cmd);
    },
    listen: (event, fn) => {
      journal.push(`listen ${event}`);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(fn);
      return () => listeners.get(event)!.delete(fn);
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((fn) => fn(payload));
  const count = () => [...listeners.values()].reduce((n, set) => n + set.size, 0);
  return { transport, journal, emit, count };
}

function handlerSpies(journal: string[]) {
  return Object.fromEntries(
    STORE_EVENTS.map((event) => [event, vi.fn((payload: unknown) => journal.push(`handle ${event}`) && payload)]),
  ) as unknown as EventHandlers & Record<StoreEvent, ReturnType<typeof vi.fn>>;
}

function subscribe(answer?: (cmd: string) => Promise<unknown>) {
  const fake = fakeTransport(answer);
  const handlers = handlerSpies(fake.journal);
  const dispose = subscribeEvents(fake.transport, createCommands(fake.transport), handlers);
  return { ...fake, handlers, dispose };
}

describe("event subscription", () => {
  it("hands each event's payload to the store's handler of that name", () => {
    const { emit, handlers, journal } = subscribe();
    expect(journal.filter((line) => line.startsWith("listen")).sort()).toEqual(STORE_EVENTS.map((e) => `listen ${e}`).sort());
    STORE_EVENTS.forEach((event, i) => emit(event, { n: i }));
    STORE_EVENTS.forEach((event, i) => expect(handlers[event].mock.calls).toEqual([[{ n: i }]]));
  });

  it("declares the front end ready once the close listener is registered", () => {
    const { journal } = subscribe();
    const ready = journal.filter((line) => line.startsWith("call frontend_ready"));
    expect(ready).toHaveLength(1);
    expect(journal.indexOf(ready[0])).toBeGreaterThan(journal.indexOf("listen close-requested"));
  });

  it("reports the close dialog open before the store shows it", () => {
    const { emit, journal } = subscribe();
    journal.length = 0;
    emit("close-requested", null);
    expect(journal).toEqual(['call close_dialog_state {"open":true}', "handle close-requested"]);
  });

  it("still asks the user when the back end does not take the dialog state", async () => {
    const { emit, handlers } = subscribe((cmd) =>
      cmd === "frontend_ready" ? Promise.resolve(null) : Promise.reject(new Error("The connection to the program was lost.")),
    );
    emit("close-requested", null);
    await Promise.resolve();
    expect(handlers["close-requested"]).toHaveBeenCalledTimes(1);
  });

  it("removes every listener when disposed", () => {
    const { emit, handlers, dispose, count } = subscribe();
    expect(count()).toBe(STORE_EVENTS.length);
    dispose();
    expect(count()).toBe(0);
    emit("decode", {});
    emit("close-requested", null);
    expect(handlers.decode).not.toHaveBeenCalled();
    expect(handlers["close-requested"]).not.toHaveBeenCalled();
  });
});
