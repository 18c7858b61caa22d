import { lazy } from "react";
import type { Empty, Feature, PartTypes } from "../../app/feature";
import { MAP_SETTINGS, type MapMembers } from "./settings";

// Leaflet, d3-geo and the outlines load with the view, on first use.
const MapsView = lazy(() => import(".").then((m) => ({ default: m.MapsView })));
const WorkedMapPopout = lazy(() => import(".").then((m) => ({ default: m.WorkedMapPopout })));

export const MAP: Feature<Empty, Empty, MapMembers> = {
  view: { id: "map", label: "Maps", component: MapsView, rail: true, popout: "map" },
  popouts: { worked: WorkedMapPopout },
  settings: MAP_SETTINGS,
};

declare module "../../app/joined" {
  interface Parts {
    map: PartTypes<typeof MAP>;
  }
}
