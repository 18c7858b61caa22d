import { describe, expect, it, vi } from "vitest";
import { BLOCKED_TEXT, createPopouts, HEADLESS_TEXT, LAYOUT_KEY, layoutSavedText, onMonitor } from "./popouts";
import { frameParts } from "./parts";
import { fakeTransport, testStore, type Answer } from "./testPage";

function setup(answers: Record<string, Answer>, opened: unknown = {}) {
  const fake = fakeTransport(answers);
  const t = testStore();
  const data = new Map<string, string>();
  const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
  const openBrowserWindow = vi.fn(() => opened);
  const popouts = createPopouts({
    transport: fake.transport,
    demo: false,
    actions: t.actions,
    log: t.log,
    openBrowserWindow,
    pagePath: "/",
    pageHash: "#token=ab",
    storage,
    store: t.store,
    viewIds: frameParts().viewIds,
  });
  return { ...fake, ...t, popouts, openBrowserWindow, data };
}

describe("pop-outs", () => {
  it("asks the program for a window of the table's size", async () => {
    const s = setup({ window_open: null });
    await s.popouts.open("roster");
    expect(s.calls).toEqual([
      ["window_open", { label: "popout-roster", url: "/?popout=roster", title: "Call Roster - WYR Decoder", width: 760, height: 700 }],
    ]);
    expect(s.log).toHaveBeenCalledWith("ui", "pop-out roster opened");
  });

  it("opens a browser window when the program has no desktop windows, and says when it is blocked", async () => {
    const s = setup({ window_open: new Error(HEADLESS_TEXT) }, null);
    await s.popouts.open("log");
    expect(s.openBrowserWindow).toHaveBeenCalledWith("/?popout=log#token=ab", "popout-log", "popup,width=960,height=680");
    expect(s.store.get().toasts.map((t) => t.text)).toEqual([BLOCKED_TEXT]);
  });

  it("shows any other failure", async () => {
    const s = setup({ window_open: new Error("GTK said no") });
    await s.popouts.open("map");
    expect(s.store.get().toasts.map((t) => t.text)).toEqual(["Could not open the window: GTK said no"]);
  });

  it("saves the layout and restores it, a pop-out off every monitor at its default place", async () => {
    const geometry = [
      { label: "main", x: 10, y: 20, w: 1400, h: 900, max: true },
      { label: "popout-roster", x: 1500, y: 40, w: 700, h: 600, max: false },
      { label: "popout-map", x: 5000, y: 40, w: 900, h: 600, max: false },
      { label: "e2e-driver", x: 0, y: 0, w: 1, h: 1, max: false },
    ];
    const s = setup({ window_geometry: geometry, monitors: [{ x: 0, y: 0, w: 2560, h: 1440 }], window_set_geometry: null, window_open: null });
    s.store.set({ view: "log" });
    expect(await s.popouts.saveLayout()).toBe(2);
    expect(JSON.parse(s.data.get(LAYOUT_KEY)!)).toMatchObject({ view: "log", main: { x: 10, max: true }, wfH: null });

    s.store.set({ view: "operate" });
    s.calls.length = 0;
    expect(await s.popouts.restoreLayout()).toBe(true);
    expect(s.store.get().view).toBe("log");
    const sent = s.calls.filter(([c]) => c !== "monitors");
    expect(sent.map(([c, a]) => [c, a.label, a.max ?? a.x])).toEqual([
      ["window_set_geometry", "main", false],
      ["window_set_geometry", "main", true],
      ["window_open", "popout-roster", 1500],
      ["window_open", "popout-map", undefined],
    ]);
  });

  it("has nothing to restore before a layout is saved", async () => {
    expect(await setup({}).popouts.restoreLayout()).toBe(false);
  });

  it.each([
    [0, "Layout saved."],
    [1, "Layout saved with 1 pop-out window."],
    [3, "Layout saved with 3 pop-out windows."],
  ])("%d pop-outs: %s", (n, text) => expect(layoutSavedText(n)).toBe(text));

  it("counts a place as on a monitor by the point 80 px right of and 30 px below its corner", () => {
    const monitors = [{ x: 0, y: 0, w: 1920, h: 1080 }];
    expect(onMonitor({ x: 1839, y: 0, w: 10, h: 10 }, monitors)).toBe(true);
    expect(onMonitor({ x: 1840, y: 0, w: 10, h: 10 }, monitors)).toBe(false);
    expect(onMonitor({ x: -60, y: -20, w: 10, h: 10 }, monitors)).toBe(true);
  });
});
