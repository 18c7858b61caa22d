import type { Empty, Feature, PartTypes } from "../../app/feature";
import { MapView } from ".";
import { MAP_SETTINGS, type MapMembers } from "./settings";

export const MAP: Feature<Empty, Empty, MapMembers> = {
  view: { id: "map", label: "Maps", component: MapView, rail: true, popout: "map" },
  settings: MAP_SETTINGS,
};

declare module "../../app/joined" {
  interface Parts {
    map: PartTypes<typeof MAP>;
  }
}
