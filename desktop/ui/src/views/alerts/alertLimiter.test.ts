import { describe, expect, it } from "vitest";
import { AlertLimiter } from "./alertLimiter";

const MIN = 60_000;

describe("the alert limiter", () => {
  // Each step: slot, key, now, max, window, allowed.
  it.each<[string, [number, string, number, number | undefined, number | undefined, boolean][]]>([
    [
      "two alerts a slot, the count starting again with the next slot",
      [
        [0, "a", 0, undefined, undefined, true],
        [0, "b", 1, undefined, undefined, true],
        [0, "c", 2, undefined, undefined, false],
        [15_000, "c", 15_000, undefined, undefined, true],
      ],
    ],
    [
      "a caller of mine still gets through as the third, not as the fourth",
      [
        [0, "dxcc:Japan", 0, undefined, undefined, true],
        [0, "dxcc:Chile", 1, undefined, undefined, true],
        [0, "me:W9XYZ:0", 2, 3, 1000, true],
        [0, "me:K2AAA:0", 3, 3, 1000, false],
        [0, "cq_dx:JA1AAA", 4, undefined, undefined, false],
      ],
    ],
    [
      "three of my callers in one slot, a fourth refused",
      [
        [0, "me:A:0", 0, 3, 1000, true],
        [0, "me:B:0", 1, 3, 1000, true],
        [0, "me:C:0", 2, 3, 1000, true],
        [0, "me:D:0", 3, 3, 1000, false],
      ],
    ],
    [
      "one key again only after 15 minutes",
      [
        [0, "wanted:VK9XX", 0, undefined, undefined, true],
        [40 * 15_000, "wanted:VK9XX", 10 * MIN, undefined, undefined, false],
        [64 * 15_000, "wanted:VK9XX", 16 * MIN, undefined, undefined, true],
      ],
    ],
    [
      "a refused alert leaves nothing behind",
      [
        [0, "a", 0, undefined, undefined, true],
        [0, "b", 1, undefined, undefined, true],
        [0, "c", 2, undefined, undefined, false],
        [15_000, "c", 3, undefined, undefined, true],
      ],
    ],
  ])("%s", (_what, steps) => {
    const limiter = new AlertLimiter();
    for (const [slot, key, now, max, window, allowed] of steps) {
      expect([key, limiter.allow(slot, key, now, max, window)]).toEqual([key, allowed]);
    }
  });
});
