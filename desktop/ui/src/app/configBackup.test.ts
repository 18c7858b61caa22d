import { describe, expect, it } from "vitest";
import {
  NOT_JSON_TEXT,
  NOT_OURS_TEXT,
  backupStamp,
  exportConfig,
  readBackup,
  restoreBackup,
  type StorageLike,
} from "./configBackup";
import { applyPreset } from "../views/operate/decoderPresets";
import { defaultSettings, updateSettings, type Settings } from "./settings";

class MemoryStorage implements StorageLike {
  readonly map = new Map<string, string>();
  constructor(entries: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(entries)) this.map.set(k, v);
  }
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
}

function operatorSettings(): Settings {
  return updateSettings(applyPreset(defaultSettings(), "deep"), (d) => {
    d.station.call = "K1ABC";
    d.station.grid = "FN42";
    d.services.qrz_user = "k1abc";
    d.services.qrz_pass = "hunter2";
    d.services.lotw_pass = "lotw-secret";
    d.remote.pin = "4321";
    d.freqs = { std: { "40m:ft4": 7048 } };
  });
}

const browserEntries = {
  "qv.layout": '{"view":"log"}',
  "qv.layoutAuto": "1",
  "qv.float.psk": '{"x":4,"y":8}',
  "wyr_callnotes": '{"W1AW":"ARRL"}',
  // Never copied:
  "qv.remote.token": "tok-123",
  "qv.settings": "{}",
  "wyr_whatsnew_seen": "1.3.10",
  "qv.adif": "<EOR>",
  "qv.somethingNew": "x",
  "qv.float.": "bare prefix",
  "other.key": "y",
};

async function exported(settings: Settings, storage: StorageLike) {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  const invoke = async (cmd: string, args?: Record<string, unknown>) => {
    calls.push({ cmd, args });
    if (cmd === "reveal_file") throw new Error("explorer.exe failed");
    return "C:\\Users\\op\\Documents\\QuorvaneHamRadio\\decoder_config_261216_212000.json";
  };
  const path = await exportConfig(settings, { storage, invoke, now: () => new Date("2026-12-16T21:20:00.123Z") });
  return { path, calls, body: calls[0].args!.body as string };
}

describe("configuration backup", () => {
  it("exports the allowed entries without credentials, as indented JSON, and shows the file", async () => {
    const { path, calls, body } = await exported(operatorSettings(), new MemoryStorage(browserEntries));
    const file = JSON.parse(body);
    expect(calls.map((c) => c.cmd)).toEqual(["config_save", "reveal_file"]);
    expect(calls[1].args).toEqual({ path });
    expect(body).toContain('\n  "format": "wyr-decoder-config"');
    expect([file.app, file.version, file.created]).toEqual(["WYR Decoder", "1.3.10", "2026-12-16T21:20:00.123Z"]);
    expect(Object.keys(file.local).sort()).toEqual(["qv.float.psk", "qv.layout", "qv.layoutAuto", "wyr_callnotes"]);
    expect(body).not.toMatch(/hunter2|lotw-secret|4321|k1abc|tok-123/);
    expect(file.settings.station.call).toBe("K1ABC");
  });

  it("restores what it exported, keeping the credentials in use", async () => {
    const original = operatorSettings();
    const { body } = await exported(original, new MemoryStorage(browserEntries));
    const target = new MemoryStorage({ "qv.layout": "old" });
    const saved: Settings[] = [];
    const restored = await restoreBackup(readBackup(body), {
      storage: target,
      current: original,
      save: async (d) => void saved.push(d),
    });
    expect(restored).toEqual(original);
    expect(saved).toEqual([original]);
    expect(Object.fromEntries(target.map)).toEqual({
      "qv.layout": '{"view":"log"}',
      "qv.layoutAuto": "1",
      "qv.float.psk": '{"x":4,"y":8}',
      "wyr_callnotes": '{"W1AW":"ARRL"}',
    });
  });

  it("normalises the backup's settings and writes only allowed text entries", async () => {
    const text = JSON.stringify({
      format: "wyr-decoder-config",
      created: "2025-03-01T08:15:00Z",
      version: "1.2.0",
      settings: { decoder: { f_min: 150, f_max: 3500 }, qso: { only_calls: "K1ABC" } },
      local: { "qv.wfHeight": "300", "qv.ribFrac": 0.5, "qv.remote.token": "tok", "qv.unknown": "x" },
    });
    const storage = new MemoryStorage();
    const doc = await restoreBackup(readBackup(text), { storage, current: defaultSettings(), save: async () => {} });
    expect([doc.decoder.f_min, doc.decoder.f_max, "only_calls" in doc.qso]).toEqual([100, 3000, false]);
    expect(Object.fromEntries(storage.map)).toEqual({ "qv.wfHeight": "300" });
  });

  it("touches no storage entry when the settings cannot be saved", async () => {
    const { body } = await exported(operatorSettings(), new MemoryStorage(browserEntries));
    const storage = new MemoryStorage();
    const restoring = restoreBackup(readBackup(body), {
      storage,
      current: defaultSettings(),
      save: async () => {
        throw new Error("Access is denied. (os error 5)");
      },
    });
    await expect(restoring).rejects.toThrow("Access is denied. (os error 5)");
    expect(storage.length).toBe(0);
  });

  it.each([
    ["text that is not JSON", "settings=1", NOT_JSON_TEXT],
    ["an empty file", "", NOT_JSON_TEXT],
    ["JSON that is not an object", "[1]", NOT_OURS_TEXT],
    ["another format", JSON.stringify({ format: "wsjtx-config", settings: {}, local: {} }), NOT_OURS_TEXT],
    ["no local entries", JSON.stringify({ format: "wyr-decoder-config", settings: {} }), NOT_OURS_TEXT],
    ["local entries as a list", JSON.stringify({ format: "wyr-decoder-config", settings: {}, local: [] }), NOT_OURS_TEXT],
    ["no settings", JSON.stringify({ format: "wyr-decoder-config", local: {} }), NOT_OURS_TEXT],
    ["settings that are not an object", JSON.stringify({ format: "wyr-decoder-config", settings: "x", local: {} }), NOT_OURS_TEXT],
  ])("refuses %s", (_name, text, message) => {
    expect(() => readBackup(text)).toThrow(message);
  });

  it("dates the backup for the restore question", () => {
    const backup = readBackup(JSON.stringify({ format: "wyr-decoder-config", created: "2026-12-16T21:20:00.123Z", settings: {}, local: {} }));
    expect(backupStamp(backup)).toBe("2026-12-16 21:20");
  });
});
