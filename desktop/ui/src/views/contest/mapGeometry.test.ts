import { describe, expect, it } from "vitest";
import { clampView, greatCircle, project, zoomAround } from "./mapGeometry";

describe("the contest map", () => {
  it("places latitude 82 at the top and longitude -180 at the left", () => {
    expect(project(82, -180)).toEqual([0, 0]);
    expect(project(-58, 180)).toEqual([360, 140]);
  });

  it("splits a great circle where it crosses longitude 180, and keeps one piece otherwise", () => {
    const pacific = greatCircle([35.7, 139.7], [21.3, -157.9], 24);
    expect(pacific).toHaveLength(2);
    expect(pacific.flat()).toHaveLength(25);
    const atlantic = greatCircle([42.5, -71], [51.5, -1], 24);
    expect(atlantic).toHaveLength(1);
    expect(atlantic[0][0]).toEqual([42.5, -71].map((v) => expect.closeTo(v, 6)));
    // A great circle from New England to London bows north of both ends.
    expect(Math.max(...atlantic[0].map(([lat]) => lat))).toBeGreaterThan(52);
  });

  it("zooms between 1 and 12 around a point and never leaves the world", () => {
    expect(zoomAround({ x: 0, y: 0, zoom: 1 }, 2, 180, 70)).toEqual({ zoom: 2, x: 90, y: 35 });
    expect(zoomAround({ x: 0, y: 0, zoom: 10 }, 2, 0, 0).zoom).toBe(12);
    expect(zoomAround({ x: 0, y: 0, zoom: 1 }, 0.5, 0, 0)).toEqual({ zoom: 1, x: 0, y: 0 });
    expect(clampView({ x: 400, y: -5, zoom: 2 })).toEqual({ zoom: 2, x: 180, y: 0 });
  });
});
