import { describe, expect, it } from "vitest";
import { beaconHzFromText, buildStartOpts, DEFAULT_LINK_OPTIONS, LINK_OPTIONS_KEY, loadLinkOptions, readLinkOptions, saveLinkOptions, type LinkOptions } from "./linkOptions";

describe("reading the stored options", () => {
  it.each<[string, string | null, Partial<LinkOptions>]>([
    ["nothing stored", null, {}],
    ["one key over the defaults", '{"max_level":2}', { max_level: 2 }],
    ["unreadable text", "{max_level:2", {}],
    ["not an object", "[1,2]", {}],
    ["a JSON string", '"x"', {}],
    ["JSON null", "null", {}],
    ["an entry of the wrong kind keeps its default", '{"accept_calls":"no","beacon_hz":"900","id_minutes":5}', { id_minutes: 5 }],
    ["unknown keys are dropped", '{"other":1,"lock_level":3}', { lock_level: 3 }],
  ])("%s", (_name, text, expected) => {
    expect(readLinkOptions(text)).toEqual({ ...DEFAULT_LINK_OPTIONS, ...expected });
  });

  it("keeps every change in the storage and survives a storage that refuses", () => {
    const kept = new Map<string, string>();
    const storage = { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v) };
    saveLinkOptions(storage, { ...DEFAULT_LINK_OPTIONS, beacon_hz: 1500 });
    expect(JSON.parse(kept.get(LINK_OPTIONS_KEY)!)).toEqual({ ...DEFAULT_LINK_OPTIONS, beacon_hz: 1500 });
    expect(loadLinkOptions(storage).beacon_hz).toBe(1500);

    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(loadLinkOptions(refusing)).toEqual(DEFAULT_LINK_OPTIONS);
    expect(() => saveLinkOptions(refusing, DEFAULT_LINK_OPTIONS)).not.toThrow();
  });
});

describe("the CQ tone box", () => {
  it.each<[string, number]>([
    ["1500", 1500],
    ["100", 500],
    ["9000", 2500],
    ["", 1200],
    ["  ", 1200],
    ["abc", 1200],
    ["1e3", 1000],
  ])("%j gives %d Hz", (text, hz) => {
    expect(beaconHzFromText(text)).toBe(hz);
  });
});

describe("the start options", () => {
  const settings = {
    station: { call: " k1abc ", grid: " fn42 " },
    audio: { input: "", channel: "left", output: "pulse" },
    radio: { tx_level: 70, ptt: "cat", tx_delay_ms: 200 },
  };

  it("sends all thirteen keys from the settings and the options", () => {
    expect(buildStartOpts(settings, DEFAULT_LINK_OPTIONS)).toEqual({
      call: "K1ABC",
      locator: "FN42",
      input: null,
      channel: "left",
      output: "pulse",
      level: 70,
      ptt: "cat",
      ptt_delay_ms: 200,
      beacon_hz: 1200,
      max_level: 5,
      lock_level: null,
      accept_calls: true,
      id_minutes: 10,
    });
  });

  it.each<[string, Partial<LinkOptions>, { max_level: number; lock_level: number | null }]>([
    ["automatic speed", { lock_level: 0 }, { max_level: 5, lock_level: null }],
    ["a fixed speed below 0 is automatic", { lock_level: -2 }, { max_level: 5, lock_level: null }],
    ["a fixed speed above 5 is 5", { lock_level: 9 }, { max_level: 5, lock_level: 5 }],
    ["a stored fastest speed of 0 goes as 1", { max_level: 0 }, { max_level: 1, lock_level: null }],
    ["a fastest speed above 5 goes as 5", { max_level: 7, lock_level: 2 }, { max_level: 5, lock_level: 2 }],
  ])("%s", (_name, options, expected) => {
    expect(buildStartOpts(settings, { ...DEFAULT_LINK_OPTIONS, ...options })).toMatchObject(expected);
  });

  it("sends the counts as whole numbers, which the back end reads strictly", () => {
    const opts = buildStartOpts({ ...settings, radio: { ...settings.radio, tx_delay_ms: 212.6 } }, { ...DEFAULT_LINK_OPTIONS, max_level: 2.4, id_minutes: 4.6 });
    expect([opts.ptt_delay_ms, opts.max_level, opts.id_minutes]).toEqual([213, 2, 5]);
  });
});
