// The cluster view's member of the settings document: the spots shown.

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";

export interface SpotSettings {
  enabled: boolean;
  band: string;
  window_min: number;
}

export interface ClusterSettings {
  spots: SpotSettings;
}

export const CLUSTER_SETTINGS: SettingsSections<ClusterSettings> = {
  spots: {
    defaults: { enabled: true, band: "", window_min: 60 },
    keys: KEPT,
  },
};
