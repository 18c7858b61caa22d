import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  HELLO_REPEAT_MS,
  mirrorActions,
  PATCH_DELAY_MS,
  SETTINGS_IN_MAIN_TEXT,
  startMainMirror,
  startPopoutMirror,
  type MirrorChannel,
  type MirrorMessage,
} from "./mirror";
import type { ListChange, RecordChange } from "./mirrorChanges";
import type { AppState } from "./joined";
import { createEventHandlers, mirroredFields } from "./parts";
import { testStore } from "./testPage";

const slot = { slot: "231114_221330", slot_ms: 1_700_000_010_000, count: 3, elapsed_ms: 900 };

// One channel every page hears, its own messages included, as the program's event is.
function bus() {
  const heard: MirrorMessage[] = [];
  const fns = new Set<(m: MirrorMessage) => void>();
  const channel: MirrorChannel = {
    send: (m) => {
      heard.push(structuredClone(m));
      for (const fn of [...fns]) fn(structuredClone(m));
    },
    listen: (fn) => {
      fns.add(fn);
      return () => fns.delete(fn);
    },
  };
  return { channel, heard, of: (t: string) => heard.filter((m) => m.t === t) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the main window's mirror", () => {
  it("sends nothing before a hello, every mirrored field on a hello, then only what changed after 150 ms", () => {
    const { channel, heard, of } = bus();
    const main = testStore();
    startMainMirror(main.store, main.actions, channel, "main");
    main.store.set({ decoding: true });
    vi.advanceTimersByTime(1000);
    expect(heard).toEqual([]);

    channel.send({ t: "hello", from: "pop" });
    const full = of("state")[0] as Extract<MirrorMessage, { t: "state" }>;
    expect(Object.keys(full.patch).sort()).toEqual([...mirroredFields()].sort());
    expect(mirroredFields()).toHaveLength(44);

    main.store.set({ selectedCall: "DL2XYZ" });
    main.store.set({ history: [slot] });
    main.store.set({ toasts: [] }); // not mirrored
    vi.advanceTimersByTime(PATCH_DELAY_MS - 1);
    expect(of("state")).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(of("state")).toHaveLength(2);
    expect((of("state")[1] as Extract<MirrorMessage, { t: "state" }>).patch).toEqual({
      selectedCall: { v: 2, value: "DL2XYZ" },
      history: { v: 2, value: [slot] },
    });

    // A change back and forth within the delay sends nothing.
    main.store.set({ selectedCall: null });
    main.store.set((s) => ({ selectedCall: "DL2XYZ", history: s.history }));
    vi.advanceTimersByTime(PATCH_DELAY_MS);
    expect(of("state")).toHaveLength(2);
  });

  it("runs only the listed actions that a pop-out asks for", () => {
    const { channel } = bus();
    const main = testStore();
    const setBand = vi.fn();
    const changeSettings = vi.fn();
    main.actions.setBand = setBand;
    main.actions.changeSettings = changeSettings;
    startMainMirror(main.store, main.actions, channel, "main");
    expect(mirrorActions()).toEqual(
      expect.arrayContaining([
        "absorbWorked", "callStation", "clearDecodes", "haltTx", "logQso", "resetLog", "selectCall", "setArmed",
        "setBand", "setMode", "syncConfirmations", "syncLog",
      ]),
    );
    expect(mirrorActions()).not.toContain("changeSettings");
    channel.send({ t: "act", from: "pop", name: "setBand", args: ["40m", 7074] });
    channel.send({ t: "act", from: "pop", name: "changeSettings", args: [] });
    channel.send({ t: "act", from: "pop", name: "callCq", args: [] }); // not listed: nothing
    channel.send({ t: "act", from: "main", name: "setBand", args: ["80m", 3573] }); // its own
    expect(setBand.mock.calls).toEqual([["40m", 7074]]);
    expect(changeSettings).not.toHaveBeenCalled();
  });
});

describe("a pop-out's mirror", () => {
  it("says hello every 800 ms until the first state, then applies every patch", () => {
    const { channel, of } = bus();
    const pop = testStore();
    const onPatch = vi.fn();
    startPopoutMirror(pop.store, pop.actions, channel, "pop", { onPatch });
    expect(of("hello")).toHaveLength(1);
    vi.advanceTimersByTime(HELLO_REPEAT_MS * 3);
    expect(of("hello")).toHaveLength(4);
    expect(pop.store.get().ready).toBe(false);

    // A main window that starts late answers the next hello.
    const main = testStore();
    main.actions.changeSettings((d) => void (d.mode = "FT4"));
    startMainMirror(main.store, main.actions, channel, "main");
    vi.advanceTimersByTime(HELLO_REPEAT_MS);
    expect(pop.store.get().ready).toBe(true);
    expect(pop.store.get().settings.mode).toBe("FT4");
    expect(onPatch).toHaveBeenLastCalledWith(expect.anything(), true);
    vi.advanceTimersByTime(HELLO_REPEAT_MS * 3);
    expect(of("hello")).toHaveLength(5);

    main.store.set({ selectedCall: "K1ABC" });
    vi.advanceTimersByTime(PATCH_DELAY_MS);
    expect(pop.store.get().selectedCall).toBe("K1ABC");
    expect(onPatch).toHaveBeenLastCalledWith(expect.anything(), false);
  });

  it("hands listed actions to the main window and keeps settings and the view there", () => {
    const { channel, of } = bus();
    const pop = testStore();
    startPopoutMirror(pop.store, pop.actions, channel, "pop");
    pop.actions.setMode("FT4");
    pop.actions.selectCall("K1ABC");
    expect(of("act")).toEqual([
      { t: "act", from: "pop", name: "setMode", args: ["FT4"] },
      { t: "act", from: "pop", name: "selectCall", args: ["K1ABC"] },
    ]);
    expect(pop.store.get().settings.mode).toBe("FT8");

    pop.actions.changeSettings((d) => void (d.mode = "FT4"));
    pop.actions.setView("log");
    expect(pop.store.get().settings.mode).toBe("FT8");
    expect(pop.store.get().view).toBe("operate");
    expect(pop.store.get().toasts.map((t) => t.text)).toEqual([SETTINGS_IN_MAIN_TEXT]);
  });

  it("round trip: a pop-out's setMode changes the main window, whose patch comes back", () => {
    const { channel } = bus();
    const main = testStore();
    const pop = testStore();
    startMainMirror(main.store, main.actions, channel, "main");
    startPopoutMirror(pop.store, pop.actions, channel, "pop");
    pop.actions.setMode("FT4");
    // The mode, then the band's FT4 dial.
    expect([main.store.get().settings.mode, main.store.get().settings.band.dial_khz]).toEqual(["FT4", 14080]);
    expect(main.scheduleSave).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(PATCH_DELAY_MS);
    expect(pop.store.get().settings.mode).toBe("FT4");
  });
});

describe("changes, not whole lists", () => {
  const decode = (n: number) => ({
    slot: "231114_221330", slot_ms: 1_700_000_010_000 + 15_000 * Math.floor(n / 10), snr: -7, dt: 0.1, freq: 300 + 10 * n,
    message: `CQ K${n}ABC FN42`, ap: null, method: "bp" as const, matches: 70, sync: 9,
  });

  // One channel every page hears as the program's event delivers it: through JSON. `deliver`
  // decides, per message, what each page gets (nothing when lost, a held one later).
  function program(deliver: (m: MirrorMessage, pass: (m: MirrorMessage) => void) => void = (m, pass) => pass(m)) {
    const fns = new Set<(m: MirrorMessage) => void>();
    const states: Extract<MirrorMessage, { t: "state" }>[] = [];
    const pass = (m: MirrorMessage) => {
      for (const fn of [...fns]) fn(JSON.parse(JSON.stringify(m)));
    };
    const channel: MirrorChannel = {
      send: (m) => {
        if (m.t === "state") states.push(JSON.parse(JSON.stringify(m)));
        deliver(m, pass);
      },
      listen: (fn) => {
        fns.add(fn);
        return () => fns.delete(fn);
      },
    };
    return { channel, states, pass };
  }

  function operating(channel: MirrorChannel) {
    const main = testStore();
    const handlers = createEventHandlers({ store: main.store, actions: main.actions, closeRequested: () => undefined });
    main.actions.changeSettings((d) => void Object.assign(d.station, { call: "G4XYZ" }));
    main.actions.changeSettings((d) => void Object.assign(d.display, { table_rows: 40, table_keep: 20 }));
    startMainMirror(main.store, main.actions, channel, "main");
    let n = 0;
    // A slot of decodes, one of them to the own call, with the slot's summary.
    const slotOf = (count: number) => {
      for (let i = 0; i < count; i++, n++) handlers.decode!({ ...decode(n), ...(i === 0 ? { message: `G4XYZ K${n}ABC -07` } : {}) });
      handlers["slot-done"]!({ slot: "s", slot_ms: n * 1000, count, elapsed_ms: 800 });
      vi.advanceTimersByTime(PATCH_DELAY_MS);
    };
    return { main, handlers, slotOf };
  }

  function popout(channel: MirrorChannel) {
    const pop = testStore();
    startPopoutMirror(pop.store, pop.actions, channel, "pop");
    return pop;
  }

  const mirrored = (store: { get(): AppState }) => Object.fromEntries(mirroredFields().map((f) => [f, store.get()[f]]));

  it("a slot's decodes travel as additions and the oldest ones as removals", () => {
    const { channel, states } = program();
    const { main, slotOf } = operating(channel);
    const pop = popout(channel);
    const lastPatch = () => states[states.length - 1].patch;
    const addedAt = (change: unknown) => (change as { list: ListChange }).list.add.map(([i]) => i);
    slotOf(25);
    slotOf(8);
    expect(lastPatch().decodes).toMatchObject({ list: { remove: [] } });
    expect(addedAt(lastPatch().decodes)).toEqual([25, 26, 27, 28, 29, 30, 31, 32]);
    expect(lastPatch().history).toMatchObject({ list: { remove: [], add: [[1, expect.objectContaining({ count: 8 })]] } });
    expect(Object.keys((lastPatch().heard as { keys: RecordChange }).keys.set)).toHaveLength(8);

    // The list is cut to its newest 20 when it reaches 40.
    slotOf(10);
    expect(main.store.get().decodes).toHaveLength(23);
    expect(lastPatch().decodes).toMatchObject({ list: { remove: [[0, 20]] } });
    expect(addedAt(lastPatch().decodes)).toEqual([13, 14, 15, 16, 17, 18, 19, 20, 21, 22]);
    expect(mirrored(pop.store)).toEqual(mirrored(main.store));
  });

  it("a pop-out that opens late gets a whole first copy, then the changes, and ends equal", () => {
    const { channel, states } = program();
    const { main, slotOf, handlers } = operating(channel);
    const early = popout(channel);
    slotOf(12);
    slotOf(5);
    const late = popout(channel);
    const whole = states[states.length - 1].patch;
    expect(Object.values(whole).every((c) => c !== undefined && "value" in c)).toBe(true);
    expect(late.store.get().ready).toBe(true);
    slotOf(9);
    handlers["udp-in-clear"]!(null);
    main.actions.clearDecodes();
    main.actions.selectCall("K3ABC", 1500);
    vi.advanceTimersByTime(PATCH_DELAY_MS);
    slotOf(4);
    expect(mirrored(late.store)).toEqual(mirrored(main.store));
    expect(mirrored(early.store)).toEqual(mirrored(main.store));
  });

  type Route = (m: MirrorMessage, pass: (m: MirrorMessage) => void) => void;
  const isListChange = (m: MirrorMessage) => m.t === "state" && "list" in (m.patch.decodes ?? {});

  it.each([
    ["a state message lost", () => {
      let lost = false;
      const route: Route = (m, pass) => {
        if (!lost && isListChange(m)) lost = true;
        else pass(m);
      };
      return { route, happened: () => lost };
    }],
    ["two state messages swapped", () => {
      let held: MirrorMessage | null = null;
      let swapped = false;
      const route: Route = (m, pass) => {
        if (!swapped && held === null && isListChange(m)) return void (held = m);
        pass(m);
        if (held !== null && m.t === "state") {
          pass(held);
          held = null;
          swapped = true;
        }
      };
      return { route, happened: () => swapped };
    }],
  ])("%s: the pop-out asks for a whole copy and ends equal", (_name, fault) => {
    const { route, happened } = fault();
    const { channel } = program(route);
    const { main, slotOf } = operating(channel);
    const pop = popout(channel);
    slotOf(6);
    slotOf(6);
    slotOf(6);
    expect(happened()).toBe(true);
    expect(mirrored(pop.store)).toEqual(mirrored(main.store));
  });

  it("state messages merged field by field on the way, as the program merges a slow window's, end equal", () => {
    // A window that reads nothing for a while: its waiting state messages become one, the newer
    // message's fields replacing the older's, as the program's outbox does.
    let waiting: Extract<MirrorMessage, { t: "state" }> | null = null;
    let slow = false;
    const { channel, pass } = program((m, deliver) => {
      if (!slow || m.t !== "state") return deliver(m);
      waiting = waiting ? { ...waiting, patch: { ...waiting.patch, ...m.patch } } : m;
    });
    const { main, slotOf } = operating(channel);
    const pop = popout(channel);
    slotOf(5);
    slow = true;
    slotOf(7);
    slotOf(7);
    slow = false;
    pass(waiting!);
    slotOf(3);
    expect(mirrored(pop.store)).toEqual(mirrored(main.store));
  });
});
