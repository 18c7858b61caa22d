import { describe, expect, it } from "vitest";
import { demoPattern } from "./demoPattern";
import { interpolatedRel, OVERLAY_H, OVERLAY_W, overlayRgba, rampColour, wrappedLonDiff } from "./heatMap";
import { unwrapRing } from "./outlines";
import { clampHour } from "./viewText";

describe("the colour ramp", () => {
  it.each([
    [0, [58, 63, 82]],
    [0.1, [224, 69, 95]],
    // Halfway between the first two stops, halves rounded upwards.
    [0.05, [141, 66, 89]],
    [0.85, [61, 220, 132]],
    [1, [61, 220, 132]],
    [1.5, [61, 220, 132]],
  ])("%s gives %j", (value, colour) => expect(rampColour(value)).toEqual(colour));
});

describe("the interpolation", () => {
  it("wraps the longitude difference across the date line", () => {
    expect(wrappedLonDiff(-179, 179)).toBe(2);
    expect(wrappedLonDiff(179, -179)).toBe(-2);
  });
  it("weighs a point on the pixel centre finitely and nearer points more", () => {
    const points = [
      { lat: 0, lon: 0, rel: 1 },
      { lat: 0, lon: 40, rel: 0 },
    ];
    expect(interpolatedRel(points, 0, 0)).toBeGreaterThan(0.99);
    expect(interpolatedRel(points, 0, 0)).toBeLessThan(1);
    expect(interpolatedRel(points, 0, 20)).toBeCloseTo(0.5, 10);
  });
  it("lets a point near 180 colour pixels near -180", () => {
    const points = [
      { lat: 0, lon: 179, rel: 1 },
      { lat: 0, lon: 0, rel: 0 },
    ];
    expect(interpolatedRel(points, 0, -179)).toBeGreaterThan(0.99);
  });
});

describe("the overlay image", () => {
  it("is all zero without points", () => {
    const img = overlayRgba([]);
    expect(img.length).toBe(OVERLAY_W * OVERLAY_H * 4);
    expect(img.every((b) => b === 0)).toBe(true);
  });
  it("takes a single point's colour everywhere, opaque", () => {
    const img = overlayRgba([{ lat: 10, lon: 10, rel: 0.45 }]);
    for (let i = 0; i < img.length; i += 4) expect([img[i], img[i + 1], img[i + 2], img[i + 3]]).toEqual([245, 224, 66, 255]);
  });
});

describe("the view's small rules", () => {
  it.each([
    ["25", 23],
    ["", 0],
    ["-3", 0],
    ["7", 7],
    ["x", 0],
  ])("hour %j becomes %d", (typed, hour) => expect(clampHour(typed)).toBe(hour));
  it("moves a ring's points by whole turns so that no step exceeds 180 degrees", () => {
    expect(unwrapRing([[170, 0], [-170, 1], [-160, 2], [175, 3]])).toEqual([[170, 0], [190, 1], [200, 2], [175, 3]]);
  });
  it("gives the demonstration its 43 by 90 points", () => {
    const points = demoPattern({ my_lat: 51.5, my_lon: 1, my_call: "", freq_mhz: 14.074, month: 6, hour_utc: 12, ssn: 100 });
    expect(points.length).toBe(43 * 90);
    expect(points.every((p) => p.rel >= 0 && p.rel <= 1)).toBe(true);
  });
});
