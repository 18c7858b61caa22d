// The country outlines at 1:50 million (and 1:110 million for the globe in motion), from the
// front end's own assets, each loaded once on first use.
import type { Feature, FeatureCollection, Geometry, Position } from "geojson";
import { feature } from "topojson-client";

/** The ring with each point moved by whole turns so that no step between points exceeds 180 degrees. */
export function unwrapRing(ring: readonly Position[]): Position[] {
  let shift = 0;
  return ring.map((p, i) => {
    if (i > 0) {
      const step = p[0] - ring[i - 1][0];
      if (step > 180) shift -= 360;
      else if (step < -180) shift += 360;
    }
    return [p[0] + shift, ...p.slice(1)];
  });
}

function unwrapGeometry(g: Geometry): Geometry {
  if (g.type === "Polygon") return { ...g, coordinates: g.coordinates.map(unwrapRing) };
  if (g.type === "MultiPolygon") return { ...g, coordinates: g.coordinates.map((poly) => poly.map(unwrapRing)) };
  return g;
}

const loading = new Map<string, Promise<Feature[]>>();

function outlinesOf(scale: "50m" | "110m", load: () => Promise<{ default?: unknown }>, unwrap: boolean): Promise<Feature[]> {
  const key = `${scale}:${unwrap}`;
  let promise = loading.get(key);
  if (!promise) {
    promise = load().then((module) => {
      const topology = (module.default ?? module) as unknown as { objects: { countries: object } };
      const collection: FeatureCollection = feature(topology, topology.objects.countries);
      return unwrap ? collection.features.map((f) => (f.geometry ? { ...f, geometry: unwrapGeometry(f.geometry) } : f)) : collection.features;
    });
    loading.set(key, promise);
  }
  return promise;
}

/** The detailed outlines, each ring unwrapped for a flat map with world copies. */
export function countryOutlines(): Promise<Feature[]> {
  return outlinesOf("50m", () => import("world-atlas/countries-50m.json"), true);
}

/** The outlines as the sphere has them, detailed or coarse, for the globe. */
export function sphereOutlines(scale: "50m" | "110m"): Promise<Feature[]> {
  return scale === "50m"
    ? outlinesOf("50m", () => import("world-atlas/countries-50m.json"), false)
    : outlinesOf("110m", () => import("world-atlas/countries-110m.json"), false);
}
