import { describe, expect, it } from "vitest";
import { normalizeSettings } from "../../app/settings";

describe("normalizeSettings", () => {
  it("keeps a dial table's values", () => {
    expect(normalizeSettings({ freqs: { std: { "40m:ft4": 7048 } } }).freqs).toEqual({ std: { "40m:ft4": 7048 } });
  });
});
