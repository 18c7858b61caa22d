import { describe, expect, it } from "vitest";
import { applyPreset, DECODER_PRESETS, presetOf } from "../views/operate/decoderPresets";
import { PRESET_FIELDS } from "../views/operate/settings";
import { blankFields, defaultSettings, fieldsWhere, normalizeSettings, updateSettings } from "./settings";

// Reads a dotted path ("decoder.f_min") out of a document.
function at(doc: unknown, path: string): unknown {
  return path.split(".").reduce<unknown>((v, k) => (v as Record<string, unknown> | undefined)?.[k], doc);
}

const deepDecoder = { passes: 3, coherent: 3, align_full: 8, subtract: true, align_tries: 3, osd_order: 2,
  osd_candidates: 60, ap: true, ap_calls: 100, ap_pairs: 300, ap_top: 8, ap_candidates: 60 };

describe("normalizeSettings", () => {
  it.each([null, undefined, "text", 42, [1, 2], { unknown_member: 1 }])("gives the defaults for %j", (loaded) => {
    expect(normalizeSettings(loaded)).toEqual(defaultSettings());
  });

  it.each([
    // merging
    ["a partial group keeps the other defaults", { station: { call: "K1ABC" } }, "station.power_w", 100],
    ["a partial group takes the loaded key", { station: { call: "K1ABC" } }, "station.call", "K1ABC"],
    ["a member the defaults lack is dropped", { legacy_top: { a: 1 } }, "legacy_top", undefined],
    ["an unknown key inside a group stays", { qso: { future_key: 7 } }, "qso.future_key", 7],
    ["a group that is not an object keeps the defaults", { station: "K1ABC" }, "station.grid", ""],
    ["a value of the wrong type keeps the default", { display: { table_rows: "900" } }, "display.table_rows", 1000],
    ["a null list keeps the default", { alerts: { wanted: null } }, "alerts.wanted", []],
    ["a plain member is replaced", { mode: "FT4", rx_freq: 900 }, "mode", "FT4"],
    ["a partial contest exchange keeps its other fields", { contest: { exch: { fd_class: "2A" } } }, "contest.exch.serial_digits", 4],
    // retired keys
    ["qso.auto_reply_cq is retired", { qso: { auto_reply_cq: true } }, "qso.auto_reply_cq", undefined],
    ["qso.only_calls is retired", { qso: { only_calls: "K1ABC" } }, "qso.only_calls", undefined],
    ["qso.reply_max_km is retired", { qso: { reply_max_km: 500 } }, "qso.reply_max_km", undefined],
    ["contest.skip_dupes is retired", { contest: { skip_dupes: true } }, "contest.skip_dupes", undefined],
    // out-of-range choices
    ["an unknown rig connection becomes none", { radio: { connection: "hamlib" } }, "radio.connection", "none"],
    ["a known rig connection stays", { radio: { connection: "yaesu_legacy" } }, "radio.connection", "yaesu_legacy"],
    ["an unknown serial PTT line becomes cat", { radio: { serial_ptt: "cts" } }, "radio.serial_ptt", "cat"],
    ["an unknown PTT without a rig becomes vox", { radio: { ptt: "rts" } }, "radio.ptt", "vox"],
    ["an unknown PTT with a rig becomes cat", { radio: { ptt: "rts", connection: "flex" } }, "radio.ptt", "cat"],
    ["an unknown PTT with an unknown rig becomes vox", { radio: { ptt: "x", connection: "x" } }, "radio.ptt", "vox"],
    ["vox stays with a rig", { radio: { ptt: "vox", connection: "icom" } }, "radio.ptt", "vox"],
    // old defaults
    ["a poll of 1 s becomes 0.3 s", { radio: { poll_s: 1 } }, "radio.poll_s", 0.3],
    ["a poll of 2.5 s becomes 0.3 s", { radio: { poll_s: 2.5 } }, "radio.poll_s", 0.3],
    ["a poll of 0.5 s stays", { radio: { poll_s: 0.5 } }, "radio.poll_s", 0.5],
    ["3 dial digits become 6", { display: { dial_mhz_digits: 3 } }, "display.dial_mhz_digits", 6],
    ["4 dial digits stay", { display: { dial_mhz_digits: 4 } }, "display.dial_mhz_digits", 4],
    ["1200 table rows become 1000", { display: { table_rows: 1200 } }, "display.table_rows", 1000],
    ["keeping 49 rows becomes 500", { display: { table_keep: 49 } }, "display.table_keep", 500],
    ["keeping 50 rows stays", { display: { table_keep: 50 } }, "display.table_keep", 50],
    ["decoding at 14 s becomes 13.5 s", { decoder: { decode_at_s: 14 } }, "decoder.decode_at_s", 13.5],
    ["150..3500 Hz becomes 100", { decoder: { f_min: 150, f_max: 3500 } }, "decoder.f_min", 100],
    ["150..3500 Hz becomes ..3000", { decoder: { f_min: 150, f_max: 3500 } }, "decoder.f_max", 3000],
    ["150 Hz alone stays", { decoder: { f_min: 150 } }, "decoder.f_min", 150],
    ["3500 Hz alone stays", { decoder: { f_min: 200, f_max: 3500 } }, "decoder.f_max", 3500],
  ])("%s", (_name, loaded, path, expected) => {
    expect(at(normalizeSettings(loaded), path)).toEqual(expected);
  });

  it("keeps a dial table's values", () => {
    expect(normalizeSettings({ freqs: { std: { "40m:ft4": 7048 } } }).freqs).toEqual({ std: { "40m:ft4": 7048 } });
  });

  it("drops retired cluster nodes in any letter case and keeps the others", () => {
    const doc = normalizeSettings({
      services: {
        cluster_hosts: ["DXC.WA9PIE.NET:8000", "my.node.example:7300", 7],
        cluster_auto_hosts: ["dx.k3lr.com:23", "my.node.example:7300"],
      },
    });
    expect(doc.services.cluster_hosts).toEqual(["my.node.example:7300"]);
    expect(doc.services.cluster_auto_hosts).toEqual(["my.node.example:7300"]);
  });

  it("overlays each alert event on its default and drops unknown events", () => {
    const doc = normalizeSettings({ alerts: { events: { my_call: { sound: "alarm" }, bogus: { on: true } } } });
    expect(doc.alerts.events.my_call).toEqual({ ...defaultSettings().alerts.events.my_call, sound: "alarm" });
    expect(Object.keys(doc.alerts.events)).toHaveLength(8);
  });

  it.each([
    ["the older switches set the events", { on_my_call: false, on_cq_new: true, on_cq_dx: true }, [false, true, true]],
    ["events present win over the older switches", { on_cq_new: true, events: { cq_new: { on: false } } }, [true, false, false]],
  ])("%s", (_name, alerts, [myCall, cqNew, cqDx]) => {
    const { events } = normalizeSettings({ alerts }).alerts;
    expect([events.my_call.on, events.cq_new.on, events.cq_dx.on]).toEqual([myCall, cqNew, cqDx]);
  });

  it.each([
    ["the deep fields", deepDecoder, "deep"],
    ["the deep fields with one changed", { ...deepDecoder, ap_top: 9 }, "custom"],
    ["a stale depth name", { depth: "fast" }, "max"],
  ])("recomputes the depth from %s", (_name, decoder, depth) => {
    expect(normalizeSettings({ decoder }).decoder.depth).toBe(depth);
  });

  it("does not share objects with what was loaded", () => {
    const loaded = { alerts: { wanted: ["K1ABC"] } };
    normalizeSettings(loaded).alerts.wanted.push("W1AW");
    expect(loaded.alerts.wanted).toEqual(["K1ABC"]);
  });
});

describe("decoder presets", () => {
  it("each preset sets exactly the preset fields of the key table", () => {
    for (const p of DECODER_PRESETS) expect(Object.keys(p.values).sort()).toEqual([...PRESET_FIELDS].sort());
  });

  it.each(DECODER_PRESETS.map((p) => [p.id, p]))("choosing %s sets its fields and its name", (id, p) => {
    const doc = applyPreset(normalizeSettings({ decoder: { f_min: 200 } }), id);
    expect(doc.decoder).toEqual({ ...defaultSettings().decoder, f_min: 200, ...p.values, depth: id });
  });

  it("the defaults are the Quorvane preset", () => {
    expect(presetOf(defaultSettings().decoder)).toBe("max");
    expect(DECODER_PRESETS.find((p) => p.id === "max")!.label).toBe("Quorvane");
  });

  it("an unknown preset changes nothing", () => {
    const doc = defaultSettings();
    expect(applyPreset(doc, "turbo")).toBe(doc);
  });

  it("a change of a preset field turns the depth to custom, on a copy", () => {
    const doc = applyPreset(defaultSettings(), "deep");
    const changed = updateSettings(doc, (d) => {
      d.decoder.osd_order = 1;
    });
    expect([changed.decoder.depth, doc.decoder.depth, doc.decoder.osd_order]).toEqual(["custom", "deep", 2]);
  });

  it("a change of another decoder field keeps the preset", () => {
    const changed = updateSettings(applyPreset(defaultSettings(), "fast"), (d) => {
      d.decoder.f_max = 2500;
    });
    expect(changed.decoder.depth).toBe("fast");
  });
});

describe("key table", () => {
  it("names the credential fields kept out of the settings file", () => {
    const names = fieldsWhere((r) => r.saved === "credentials").map((f) => `${f.group}.${f.field}`);
    expect(names.sort()).toEqual([
      "remote.pin",
      "services.eqsl_pass",
      "services.eqsl_user",
      "services.lotw_pass",
      "services.lotw_user",
      "services.qrz_key",
      "services.qrz_pass",
      "services.qrz_user",
      "services.qslmaster_key",
    ]);
  });

  it("blanks the secrets for the remote screen but keeps the user names", () => {
    const doc = defaultSettings();
    doc.services.qrz_user = "K1ABC";
    doc.services.qrz_pass = "hunter2";
    doc.remote.pin = "1234";
    const sent = blankFields(doc, (r) => r.remoteScreen);
    expect([sent.services.qrz_user, sent.services.qrz_pass, sent.remote.pin]).toEqual(["K1ABC", "", ""]);
    expect(doc.services.qrz_pass).toBe("hunter2");
  });
});
