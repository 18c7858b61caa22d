import { describe, expect, it } from "vitest";
import { defaultSettings, normalizeSettings, updateSettings } from "../../app/settings";
import { applyPreset, DECODER_PRESETS, PRESET_FIELDS, presetOf } from "./decoderPresets";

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
