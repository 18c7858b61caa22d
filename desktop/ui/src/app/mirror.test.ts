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
import { mirroredFields } from "./parts";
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
    expect(mirroredFields()).toHaveLength(42);

    main.store.set({ selectedCall: "DL2XYZ" });
    main.store.set({ history: [slot] });
    main.store.set({ toasts: [] }); // not mirrored
    vi.advanceTimersByTime(PATCH_DELAY_MS - 1);
    expect(of("state")).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(of("state")).toHaveLength(2);
    expect((of("state")[1] as Extract<MirrorMessage, { t: "state" }>).patch).toEqual({ selectedCall: "DL2XYZ", history: [slot] });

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
