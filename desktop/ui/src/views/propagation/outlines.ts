// The country outlines at 1:50 million, from the front end's own assets, loaded once on first use.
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

let loading: Promise<Feature[]> | null = null;

export function countryOutlines(): Promise<Feature[]> {
  loading ??= import("world-atlas/countries-50m.json").then((module) => {
    const topology = (module.default ?? module) as unknown as { objects: { countries: object } };
    const collection: FeatureCollection = feature(topology, topology.objects.countries);
    return collection.features.map((f) => (f.geometry ? { ...f, geometry: unwrapGeometry(f.geometry) } : f));
  });
  return loading;
}
