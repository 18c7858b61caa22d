// The decoder's depth presets: each sets the fields that trade decodes against processor time.

import type { Settings } from "../../app/joined";

type DecoderSettings = Settings["decoder"];

/** The fields a preset sets, in the preset table's column order. */
export const PRESET_FIELDS = [
  "passes",
  "coherent",
  "align_full",
  "subtract",
  "align_tries",
  "osd_order",
  "osd_candidates",
  "ap",
  "ap_calls",
  "ap_pairs",
  "ap_top",
  "ap_candidates",
] as const;

export type PresetField = (typeof PRESET_FIELDS)[number];

export interface DecoderPreset {
  id: string;
  label: string;
  values: Pick<DecoderSettings, PresetField>;
}

// One row of the preset table, its values in the table's column order.
function preset(
  id: string,
  label: string,
  passes: number,
  coherent: number,
  align_full: number,
  subtract: boolean,
  align_tries: number,
  osd_order: number,
  osd_candidates: number,
  ap: boolean,
  ap_calls: number,
  ap_pairs: number,
  ap_top: number,
  ap_candidates: number,
): DecoderPreset {
  const values = { passes, coherent, align_full, subtract, align_tries, osd_order, osd_candidates };
  return { id, label, values: { ...values, ap, ap_calls, ap_pairs, ap_top, ap_candidates } };
}

/** In the order the depth is matched against them. */
export const DECODER_PRESETS: readonly DecoderPreset[] = [
  preset("fast", "Fast", 1, 1, 0, false, 1, 0, 0, false, 0, 0, 0, 0),
  preset("normal", "Normal", 2, 2, 4, true, 1, 1, 30, true, 30, 100, 3, 30),
  preset("deep", "Deep", 3, 3, 8, true, 3, 2, 60, true, 100, 300, 8, 60),
  preset("max", "Quorvane", 4, 3, 12, true, 5, 3, 120, true, 200, 400, 12, 120),
  preset("extreme", "Extreme", 5, 3, 24, true, 10, 3, 120, true, 200, 400, 12, 120),
];

/** The first preset whose fields all equal the decoder's, else "custom". */
export function presetOf(decoder: DecoderSettings): string {
  const match = DECODER_PRESETS.find((p) => PRESET_FIELDS.every((f) => p.values[f] === decoder[f]));
  return match ? match.id : "custom";
}

/** The document with a preset's fields and depth set; an unknown id changes nothing. */
export function applyPreset(doc: Settings, id: string): Settings {
  const chosen = DECODER_PRESETS.find((p) => p.id === id);
  if (!chosen) return doc;
  const draft = structuredClone(doc);
  Object.assign(draft.decoder, chosen.values);
  draft.decoder.depth = presetOf(draft.decoder);
  return draft;
}
