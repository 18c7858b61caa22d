// The maps view's member of the settings document.

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";

export interface MapSettings {
  terminator: boolean;
  paths: boolean;
}

export interface MapMembers {
  map: MapSettings;
}

export const MAP_SETTINGS: SettingsSections<MapMembers> = {
  map: {
    defaults: { terminator: true, paths: true },
    keys: KEPT,
  },
};
