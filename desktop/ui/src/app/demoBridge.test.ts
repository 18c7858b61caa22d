import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SourceSpec } from "../views/operate/receiveCommands";
import { errorText } from "./call";
import { createAppBridge } from "./commands";
import {
  ADIF_KEY,
  createDemoTransport,
  fileKey,
  PROGRAM_LOG_DESKTOP_ONLY,
  RADIO_LOG_DESKTOP_ONLY,
  REPLAY_MESSAGE,
  SETTINGS_KEY,
  type Download,
} from "./demoBridge";
import type { EventHandlers } from "./joined";

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

const NOW = Date.UTC(2026, 11, 16, 21, 30, 7);

function demo() {
  const storage = memoryStorage();
  const download = vi.fn<Download>();
  const api = createAppBridge(createDemoTransport({ storage, download, now: () => NOW }), true);
  return { api, storage, download };
}

describe("demonstration twin: storage and files", () => {
  it("keeps the settings document in browser storage", async () => {
    const { api, storage } = demo();
    await expect(api.loadSettings()).resolves.toBeNull();
    await api.saveSettings('{"mode":"FT4"}');
    expect(storage.items.get(SETTINGS_KEY)).toBe('{"mode":"FT4"}');
    await expect(api.loadSettings()).resolves.toBe('{"mode":"FT4"}');
  });

  it("appends logged contacts to the ADIF log", async () => {
    const { api, storage } = demo();
    await api.logQso("\n<CALL:5>K1ABC <EOR>\n\n");
    await api.logQso("<CALL:5>G4XYZ <EOR>", "D:\\ignored");
    const log = storage.items.get(ADIF_KEY)!;
    expect(log).toMatch(/^WYR Decoder ADIF log\n<ADIF_VER:5>3\.1\.4\n<PROGRAMID:11>WYR Decoder\n<EOH>\n\n/);
    expect(log.endsWith("<CALL:5>K1ABC <EOR>\n<CALL:5>G4XYZ <EOR>\n")).toBe(true);
    await expect(api.qsoAdif()).resolves.toBe(log);
  });

  it("appends text files to storage and offers the others as downloads", async () => {
    const { api, storage, download } = demo();
    await api.writeTextFile("contest.log", "line 1\n", undefined, true);
    await api.writeTextFile("contest.log", "line 2\n", "", true);
    expect(storage.items.get(fileKey("contest.log"))).toBe("line 1\nline 2\n");
    expect(download).not.toHaveBeenCalled();

    await api.writeTextFile("report.txt", "hello");
    await api.writeBinaryFile("shot.png", btoa("\x89PNG"));
    await api.configSave('{"format":"wyr-decoder-config"}');
    expect(download.mock.calls).toEqual([
      ["report.txt", "hello", "text/plain"],
      ["shot.png", new Uint8Array([0x89, 0x50, 0x4e, 0x47]), "application/octet-stream"],
      ["decoder_config_261216_213007.json", '{"format":"wyr-decoder-config"}', "application/json"],
    ]);
    expect(storage.items.has(fileKey("report.txt"))).toBe(false);
  });

  it.each([
    ["crash log export", (api: ReturnType<typeof demo>["api"]) => api.crashLogExport(), PROGRAM_LOG_DESKTOP_ONLY],
    ["crash log text", (api: ReturnType<typeof demo>["api"]) => api.crashLogText(), PROGRAM_LOG_DESKTOP_ONLY],
    ["radio log export", (api: ReturnType<typeof demo>["api"]) => api.rigLogExport("radio=none"), RADIO_LOG_DESKTOP_ONLY],
  ])("says the %s needs the desktop", async (_label, call, text) => {
    const failure = await call(demo().api).catch((e: unknown) => e);
    expect(errorText(failure)).toBe(text);
  });

  it("answers what the page asks at start and chooses nothing in dialogs", async () => {
    const { api } = demo();
    expect(api.demo).toBe(true);
    await expect(api.qsoSharedInfo()).resolves.toMatchObject({ path: "(browser demo)", shared: false, mismatch: false });
    await expect(api.readLogFile("x.adi")).resolves.toEqual({ changed: false });
    await expect(api.pickFolder("Folder with FT8 .wav recordings")).resolves.toBeNull();
    await expect(api.pickLog()).resolves.toBeNull();
  });

  it("answers the built commands it has no twin for with nothing", async () => {
    const { api } = demo();
    // A built command the twin does not answer does nothing: the sequencer rehearses.
    await expect(
      api.txStart({ message: "CQ", freq_hz: 1500, level: 70, output: "", ptt: "vox", ptt_delay_ms: 0, parity: 0, ft4: false }),
    ).resolves.toBeNull();
    // One the twin answers itself stays answered, though the program's feature is not built.
    await expect(api.startRx({ kind: "live", device: null, channel: "left" }, {})).resolves.toBeNull();
    await api.stopRx();
  });
});

describe("demonstration twin: reception", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function receiving() {
    const d = demo();
    type Payload = Record<string, unknown> & { rows: number[][]; slot: string };
    const seen: { event: string; payload: Payload }[] = [];
    const handlers = Object.fromEntries(
      ["rx-state", "slot", "wf-rows", "level", "slot-decoding", "decode", "slot-done"].map((event) => [event, (payload: unknown) => seen.push({ event, payload: payload as Payload })]),
    ) as unknown as EventHandlers;
    d.api.subscribe(handlers);
    return { ...d, seen };
  }

  it("replays a slot's rows, then its decodes", async () => {
    const { api, seen } = receiving();
    await api.startRx({ kind: "live", device: null, channel: "left" }, {});
    vi.advanceTimersByTime(5000);
    const names = seen.map((s) => s.event);
    expect(seen[0]).toEqual({ event: "rx-state", payload: { state: "running", message: REPLAY_MESSAGE } });
    expect(names[1]).toBe("slot");
    expect(names.filter((n) => n === "wf-rows")).toHaveLength(75);
    expect(seen.filter((s) => s.event === "wf-rows").every((s) => s.payload.rows[0].length === 683)).toBe(true);
    const tail = names.slice(names.indexOf("slot-decoding"));
    expect(tail).toEqual(["slot-decoding", "decode", "decode", "decode", "decode", "slot-done"]);
    const slot = seen[1].payload;
    expect(slot).toEqual({ slot: "261216_213000", slot_ms: Date.UTC(2026, 11, 16, 21, 30, 0) });
    expect(seen.find((s) => s.event === "decode")!.payload).toMatchObject({ slot: slot.slot, message: "CQ DL2XYZ JO62", method: "bp" });
    expect(seen.at(-1)!.payload).toMatchObject({ ...slot, count: 4 });
  });

  it.each<[SourceSpec, number]>([
    [{ kind: "live", device: null, channel: "" }, 5000],
    [{ kind: "replay", folder: "x", speed: 10 }, 1500],
    [{ kind: "replay", folder: "x", speed: 0.5 }, 15000],
  ])("replays %o at its speed", async (source, slotMs) => {
    const { api, seen } = receiving();
    await api.startRx(source, {});
    vi.advanceTimersByTime(slotMs - 1);
    expect(seen.some((s) => s.event === "slot-done")).toBe(false);
    vi.advanceTimersByTime(1);
    expect(seen.some((s) => s.event === "slot-done")).toBe(true);
  });

  it("stops when asked and stays quiet", async () => {
    const { api, seen } = receiving();
    await api.startRx({ kind: "live", device: null, channel: "" }, {});
    vi.advanceTimersByTime(1000);
    await api.stopRx();
    expect(seen.at(-1)).toEqual({ event: "rx-state", payload: { state: "stopped", message: "replay finished" } });
    const heard = seen.length;
    vi.advanceTimersByTime(60_000);
    expect(seen).toHaveLength(heard);
  });
});
