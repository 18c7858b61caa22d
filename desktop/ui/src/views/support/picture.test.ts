import { describe, expect, it } from "vitest";
import { fittedSize, loadPickedPicture, parsePictureDataUrl, pickedName, pngTooLarge, UNREADABLE, WRONG_TYPE } from "./picture";

describe("picture sizes", () => {
  it.each([
    [[3200, 1800], { width: 1600, height: 900 }],
    [[1600, 1000], { width: 1600, height: 1000 }],
    [[800, 600], { width: 800, height: 600 }],
    [[1601, 999], { width: 1600, height: 998 }],
    [[2561, 1441], { width: 1600, height: 900 }],
  ])("%o fits as %o", ([w, h], size) => {
    expect(fittedSize(w, h)).toEqual(size);
  });

  it("turns to JPEG only once the PNG's bytes pass 2.8 MiB", () => {
    const limitChars = (2.8 * 1024 * 1024) / 0.75;
    expect([pngTooLarge(Math.floor(limitChars)), pngTooLarge(Math.floor(limitChars) + 1)]).toEqual([false, true]);
  });
});

describe("picture records and names", () => {
  it("reads a base64 data URL and refuses anything else", () => {
    expect(parsePictureDataUrl("data:image/png;base64,iVBO", "a.png")).toEqual({ dataUrl: "data:image/png;base64,iVBO", mime: "image/png", b64: "iVBO", name: "a.png" });
    for (const bad of ["data:image/png,iVBO", "http://x/y.png", ""]) expect(() => parsePictureDataUrl(bad, "a.png")).toThrow(UNREADABLE);
  });

  it.each([
    ["my shot 1.jpg", "my_shot_1.jpg"],
    ["rig-à.png", "rig-_.png"],
    ["", "screenshot.png"],
  ])("a picked %j is named %j", (given, name) => {
    expect(pickedName(given)).toBe(name);
  });

  it("refuses a picked GIF before reading it", async () => {
    await expect(loadPickedPicture(new File(["GIF89a"], "x.gif", { type: "image/gif" }))).rejects.toThrow(WRONG_TYPE);
  });
});
