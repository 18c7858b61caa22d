import { describe, expect, it } from "vitest";
import { gridToLatLon } from "../log/locator";
import { nationalGrid, wabSquare } from "./wab";

const ofGrid = (grid: string) => {
  const p = gridToLatLon(grid);
  return p ? wabSquare(p[0], p[1]) : null;
};

describe("Worked All Britain squares", () => {
  it.each([
    ["IO91", "SU67"],
    ["IO85", "NT32"],
    ["IO91WM", "TQ38"],
    ["JN18", null],
    ["IO81", "ST37"], // east of Cardiff (ST17)
    ["IO70", "SW87"], // north of Newquay (SW86)
    ["IO84", "NY31"], // south-east of Keswick (NY22)
  ])("%s is in %j", (grid, square) => expect(ofGrid(grid)).toBe(square));

  it.each([
    ["far out in the Atlantic", 52, -20],
    ["south of the grid", 45, -2],
    ["in Norway", 60, 10],
  ])("a position %s has no square", (_n, lat, lon) => expect(wabSquare(lat, lon)).toBeNull());

  // The Ordnance Survey's worked example: 52°39'27.2531"N 1°43'4.5177"E on OSGB36.
  it("projects the Ordnance Survey's worked example to the metre", () => {
    const rad = Math.PI / 180;
    const g = nationalGrid((52 + 39 / 60 + 27.2531 / 3600) * rad, (1 + 43 / 60 + 4.5177 / 3600) * rad);
    expect(g.e).toBeCloseTo(651409.903, 2);
    expect(g.n).toBeCloseTo(313177.27, 2);
  });
});
