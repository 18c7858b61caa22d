// The one function of topojson-client the outlines use: a topology's object as GeoJSON features.
declare module "topojson-client" {
  import type { FeatureCollection } from "geojson";
  export function feature(topology: object, object: object): FeatureCollection;
}
