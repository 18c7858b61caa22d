import { describe, expect, it } from "vitest";
import { bandNote, CALLING_LIST } from "./calling";
import { encoderQuality, estimateLevel, estimateText, fittedSize, fromBase64, PICTURE_SIZES, sizeText, toBase64, tooBig } from "./picture";

const box = (id: string) => PICTURE_SIZES.find((s) => s.id === id)!;

describe("the size a picture is sent at", () => {
  it.each<[string, number, number, string, [number, number]]>([
    ["a photo shrinks to the box", 4000, 3000, "small", [320, 240]],
    ["a small picture is never enlarged", 100, 50, "medium", [100, 50]],
    ["a strip keeps a side of at least 8", 2000, 10, "tiny", [160, 8]],
    ["a portrait fits the height", 3000, 4000, "tiny", [90, 120]],
    ["rounded to whole pixels", 1000, 333, "tiny", [160, 53]],
  ])("%s", (_name, w, h, size, expected) => {
    const got = fittedSize(w, h, box(size));
    expect([got.width, got.height]).toEqual(expected);
  });

  it.each<[number, number]>([
    [50, 0.5],
    [20, 0.2],
    [5, 0.1],
    [99, 0.95],
  ])("slider %d encodes at quality %d", (slider, q) => {
    expect(encoderQuality(slider)).toBeCloseTo(q, 10);
  });
});

describe("the transfer estimate", () => {
  it.each<[number, number | null | undefined, string]>([
    [1000, 1, "About 52 s at the current speed (L1); faster when the link improves."],
    [1000, 0, "About 4 min at the current speed (L0); faster when the link improves."],
    // No link yet: the slowest level.
    [1000, undefined, "About 4 min at the current speed (L0); faster when the link improves."],
    // One burst's worth exactly, then one byte over.
    [275, 1, "About 13 s at the current speed (L1); faster when the link improves."],
    [276, 1, "About 26 s at the current speed (L1); faster when the link improves."],
    // 6 bursts (78 s) stays in seconds, 7 (91 s) turns to minutes.
    [1850, 1, "About 78 s at the current speed (L1); faster when the link improves."],
    [2165, 1, "About 2 min at the current speed (L1); faster when the link improves."],
    [100_000, 5, "About 10 min at the current speed (L5); faster when the link improves."],
    [100_000, 9, "About 10 min at the current speed (L5); faster when the link improves."],
  ])("%d bytes at level %s", (bytes, level, text) => {
    expect(estimateText(bytes, estimateLevel(level))).toBe(text);
  });

  it("takes exactly 100000 bytes and refuses one more", () => {
    expect([tooBig(100_000), tooBig(100_001)]).toEqual([false, true]);
  });

  it("describes the preview", () => {
    expect(sizeText(160, 120, 4300)).toBe("160 x 120, 4.2 KB");
  });
});

describe("picture bytes as Base64", () => {
  it("round-trips every byte value, also past one piece of the encoder", () => {
    const bytes = Uint8Array.from({ length: 40_000 }, (_, i) => (i * 7) % 256);
    const text = toBase64(bytes);
    expect(text).toMatch(/^[A-Za-z0-9+/]*={0,2}$/);
    expect(fromBase64(text)).toEqual(bytes);
    expect(toBase64(Uint8Array.of(1, 2, 3, 4))).toBe("AQIDBA==");
  });

  it("gives no bytes for a text that is not Base64", () => {
    expect(fromBase64("not base64!")).toEqual(new Uint8Array());
  });
});

describe("the band note", () => {
  it.each<[number, boolean, string]>([
    [14109, true, "Calling frequency on 20m: 14.109 MHz, USB dial. The radio goes to DATA-U."],
    [
      3592,
      false,
      "Calling frequency on 80m: 3.592 MHz, USB dial. The radio goes to DATA-U only if Set data mode is on in Settings, Radio; otherwise set DATA-U yourself.",
    ],
    [14074, true, "Pick a band to tune the radio to its WYR-Link calling frequency. The radio goes to DATA-U."],
  ])("dial %d kHz", (dial, dataMode, text) => {
    expect(bandNote(dial, dataMode)).toBe(text);
  });

  it("lists all six", () => {
    expect(CALLING_LIST).toBe("80m 3.592 · 40m 7.044 · 20m 14.109 · 17m 18.105 · 15m 21.113 · 10m 28.115 MHz");
  });
});
