import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, updateSettings, type Settings } from "./settings";
import { SAVE_DELAY_MS, createSettingsPersistence } from "./settingsPersistence";

interface Call {
  cmd: string;
  args?: Record<string, unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

// A back end whose answers the test gives, one call at a time.
function fakeBackEnd() {
  const calls: Call[] = [];
  const invoke = (cmd: string, args?: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => calls.push({ cmd, args, resolve, reject }));
  const saves = () => calls.filter((c) => c.cmd === "save_settings");
  const savedDoc = (i: number) => JSON.parse(saves()[i].args!.json as string) as Settings;
  return { calls, invoke, saves, savedDoc };
}

function setup() {
  const backEnd = fakeBackEnd();
  const reports: string[] = [];
  const settled: Settings[] = [];
  const persistence = createSettingsPersistence({
    invoke: backEnd.invoke,
    report: (m) => reports.push(m),
    onSettled: (d) => settled.push(d),
  });
  return { ...backEnd, reports, settled, persistence };
}

function withCall(call: string): Settings {
  return updateSettings(defaultSettings(), (d) => {
    d.station.call = call;
  });
}

describe("loading", () => {
  it.each([
    ["no settings file", null, {}, null],
    ["a saved document", JSON.stringify({ station: { call: "K1ABC" } }), { call: "K1ABC" }, null],
    ["text that is not JSON", "{station:", {}, "The saved settings are damaged. Starting with the defaults."],
    ["JSON that is not an object", "[1,2]", {}, "The saved settings are damaged. Starting with the defaults."],
    ["an answer that is not text", 17, {}, "The saved settings are damaged. Starting with the defaults."],
  ])("%s", async (_name, answer, station, report) => {
    const t = setup();
    const loading = t.persistence.load();
    t.calls[0].resolve(answer);
    const doc = await loading;
    expect(t.calls[0].cmd).toBe("load_settings");
    expect(doc.station).toEqual({ ...defaultSettings().station, ...station });
    expect(t.reports).toEqual(report === null ? [] : [report]);
  });

  it("a failed load starts with the defaults and says why", async () => {
    const t = setup();
    const loading = t.persistence.load();
    t.calls[0].reject(new Error("stream did not contain valid UTF-8"));
    expect(await loading).toEqual(defaultSettings());
    expect(t.reports).toEqual([
      "Could not read the settings (stream did not contain valid UTF-8). Starting with the defaults.",
    ]);
  });
});

describe("saving", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("ten changes within 350 ms make one save of the last document", () => {
    const t = setup();
    for (let i = 0; i < 10; i++) {
      t.persistence.schedule(withCall(`K${i}ABC`));
      vi.advanceTimersByTime(30);
    }
    vi.advanceTimersByTime(SAVE_DELAY_MS - 31);
    expect(t.saves()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(t.saves()).toHaveLength(1);
    expect(t.savedDoc(0).station.call).toBe("K9ABC");
    expect(t.settled.map((d) => d.station.call)).toEqual(["K9ABC"]);
    vi.advanceTimersByTime(5000);
    expect(t.saves()).toHaveLength(1);
  });

  it("a failed save is reported and the quit flush sends it again", async () => {
    const t = setup();
    t.persistence.schedule(withCall("K1ABC"));
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    t.saves()[0].reject(new Error("Access is denied. (os error 5)"));
    await vi.runAllTimersAsync();
    expect(t.reports).toEqual(["Could not save the settings: Access is denied. (os error 5)"]);

    const flushed = t.persistence.flush();
    expect(t.saves()).toHaveLength(2);
    t.saves()[1].resolve(null);
    await flushed;
    expect(t.savedDoc(1).station.call).toBe("K1ABC");
  });

  it("flush sends a pending save at once and waits for its answer", async () => {
    const t = setup();
    t.persistence.schedule(withCall("K1ABC"));
    let done = false;
    const flushed = t.persistence.flush().then(() => (done = true));
    expect(t.saves()).toHaveLength(1);
    await Promise.resolve();
    expect(done).toBe(false);
    t.saves()[0].resolve(null);
    await flushed;
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(t.saves()).toHaveLength(1);
  });

  it.each([
    ["nothing was changed", false],
    ["the last change is saved", true],
  ])("flush sends nothing when %s", async (_name, changed) => {
    const t = setup();
    if (changed) {
      t.persistence.schedule(withCall("K1ABC"));
      vi.advanceTimersByTime(SAVE_DELAY_MS);
      t.saves()[0].resolve(null);
      await Promise.resolve();
    }
    const before = t.saves().length;
    await t.persistence.flush();
    expect(t.saves()).toHaveLength(before);
  });

  it("flush does not send a save that is under way again, and waits for it", async () => {
    const t = setup();
    t.persistence.schedule(withCall("K1ABC"));
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    let done = false;
    const flushed = t.persistence.flush().then(() => (done = true));
    await Promise.resolve();
    expect([t.saves().length, done]).toEqual([1, false]);
    t.saves()[0].resolve(null);
    await flushed;
  });

  it("saveNow replaces a pending save and rejects with the failure", async () => {
    const t = setup();
    t.persistence.schedule(withCall("K1OLD"));
    const now = t.persistence.saveNow(withCall("K1NEW"));
    t.saves()[0].reject(new Error("disk full"));
    await expect(now).rejects.toThrow("disk full");
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(t.saves().map((_, i) => t.savedDoc(i).station.call)).toEqual(["K1NEW"]);
    expect(t.reports).toEqual([]);
  });
});
