// Test helper: stored decodes of one slot, as the receive feature keeps them.
import type { TaggedDecode } from "../operate/decodeList";

export const SLOT = "251220_061530";
export const SLOT_MS = Date.UTC(2025, 11, 20, 6, 15, 30);

export const decode = (message: string, over: Partial<TaggedDecode> = {}): TaggedDecode => ({
  slot: SLOT, slot_ms: SLOT_MS, snr: -10, dt: 0.1, freq: 1500, message, ap: null, method: "bp", matches: 0, sync: 0,
  tag_mode: "FT8", tag_band: "20m", ...over,
});
