import { describe, expect, it } from "vitest";
import { defaultSettings, normalizeSettings } from "../../app/settings";
import { describeNormalizing } from "../../app/testPage";

const deepDecoder = { passes: 3, coherent: 3, align_full: 8, subtract: true, align_tries: 3, osd_order: 2,
  osd_candidates: 60, ap: true, ap_calls: 100, ap_pairs: 300, ap_top: 8, ap_candidates: 60 };

describeNormalizing([
  ["qso.auto_reply_cq is retired", { qso: { auto_reply_cq: true } }, "qso.auto_reply_cq", undefined],
  ["qso.only_calls is retired", { qso: { only_calls: "K1ABC" } }, "qso.only_calls", undefined],
  ["qso.reply_max_km is retired", { qso: { reply_max_km: 500 } }, "qso.reply_max_km", undefined],
  ["an unknown rig connection becomes none", { radio: { connection: "hamlib" } }, "radio.connection", "none"],
  ["a known rig connection stays", { radio: { connection: "yaesu_legacy" } }, "radio.connection", "yaesu_legacy"],
  ["an unknown serial PTT line becomes cat", { radio: { serial_ptt: "cts" } }, "radio.serial_ptt", "cat"],
  ["an unknown PTT without a rig becomes vox", { radio: { ptt: "rts" } }, "radio.ptt", "vox"],
  ["an unknown PTT with a rig becomes cat", { radio: { ptt: "rts", connection: "flex" } }, "radio.ptt", "cat"],
  ["an unknown PTT with an unknown rig becomes vox", { radio: { ptt: "x", connection: "x" } }, "radio.ptt", "vox"],
  ["vox stays with a rig", { radio: { ptt: "vox", connection: "icom" } }, "radio.ptt", "vox"],
  ["decoding at 14 s becomes 13.5 s", { decoder: { decode_at_s: 14 } }, "decoder.decode_at_s", 13.5],
  ["150..3500 Hz becomes 100", { decoder: { f_min: 150, f_max: 3500 } }, "decoder.f_min", 100],
  ["150..3500 Hz becomes ..3000", { decoder: { f_min: 150, f_max: 3500 } }, "decoder.f_max", 3000],
  ["150 Hz alone stays", { decoder: { f_min: 150 } }, "decoder.f_min", 150],
  ["3500 Hz alone stays", { decoder: { f_min: 200, f_max: 3500 } }, "decoder.f_max", 3500],
]);

describe("normalizeSettings", () => {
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
});
