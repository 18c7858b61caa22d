import { describe, expect, it } from "vitest";
import { dayPhase, greatCirclePieces, nightBoundary, subsolarPoint, sunElevation } from "./geo";

describe("subsolarPoint", () => {
  // Almanac declinations, and the subsolar longitude from the equation of time.
  it.each([
    ["2024 March equinox", Date.UTC(2024, 2, 20, 3, 6), 0, 135.4],
    ["2024 June solstice", Date.UTC(2024, 5, 20, 12, 0), 23.43, 0.4],
    ["2024 December solstice", Date.UTC(2024, 11, 21, 12, 0), -23.44, -0.5],
    ["2025 February 11 noon", Date.UTC(2025, 1, 11, 12, 0), -14.0, 3.55],
    ["2025 November 3 noon", Date.UTC(2025, 10, 3, 12, 0), -15.1, -4.1],
  ])("%s", (_name, ms, lat, lon) => {
    const p = subsolarPoint(ms);
    expect(Math.abs(p.lat - lat)).toBeLessThan(0.5);
    expect(Math.abs(p.lon - lon)).toBeLessThan(0.5);
  });

  it("keeps the longitude in -180..180", () => {
    for (let h = 0; h < 24; h++) {
      const { lon } = subsolarPoint(Date.UTC(2024, 0, 1, h));
      expect(lon).toBeGreaterThanOrEqual(-180);
      expect(lon).toBeLessThan(180);
    }
  });
});

describe("the day's phase", () => {
  it.each([
    [10, "daylight"],
    [-3, "twilight (grey line)"],
    [-12, "dusk or dawn"],
    [-30, "night"],
  ] as const)("at %s° is %s", (el, phase) => expect(dayPhase(el)).toBe(phase));

  it("is day under the sun and night opposite it", () => {
    const t = Date.UTC(2024, 5, 20, 12);
    const sun = subsolarPoint(t);
    expect(sunElevation(sun, t)).toBeCloseTo(90, 5);
    expect(sunElevation({ lat: -sun.lat, lon: sun.lon + 180 }, t)).toBeCloseTo(-90, 5);
  });
});

describe("nightBoundary", () => {
  it("runs along the meridians at an equinox, closed through the pole", () => {
    const { line, polygon } = nightBoundary({ lat: 0.000001, lon: 0 });
    expect(line).toHaveLength(121);
    expect(line[0]).toEqual([89.9, -180]);
    expect(line[60]).toEqual([-89.9, 0]);
    expect(line[20][0]).toBe(89.9);
    expect(polygon.slice(-2)).toEqual([[-90, 180], [-90, -180]]);
  });

  it("closes through the north pole in the southern summer", () => {
    const { line, polygon } = nightBoundary({ lat: -23, lon: 0 });
    expect(line[60][0]).toBeCloseTo(67, 0);
    expect(polygon.at(-1)).toEqual([90, -180]);
  });
});

describe("greatCirclePieces", () => {
  it("draws Japan to the US west coast across the Pacific in two pieces", () => {
    const pieces = greatCirclePieces({ lat: 35.7, lon: 139.7 }, { lat: 37.8, lon: -122.4 });
    expect(pieces).toHaveLength(2);
    for (const piece of pieces) for (const [, lon] of piece) expect(Math.abs(lon)).toBeGreaterThan(100);
    expect(pieces[0].length + pieces[1].length).toBe(49);
  });

  it("keeps a line within one side whole, and a point as one point", () => {
    expect(greatCirclePieces({ lat: 51.5, lon: 0 }, { lat: 40.7, lon: -74 })).toHaveLength(1);
    expect(greatCirclePieces({ lat: 1, lon: 2 }, { lat: 1, lon: 2 })).toEqual([[[1, 2]]]);
  });
});
