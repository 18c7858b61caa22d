// The phone companion's member of the settings document.

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";

export interface WyrAppSettings {
  enabled: boolean;
  allow_tx: boolean;
  max_arm_secs: number;
}

export interface PhoneSettings {
  wyrapp: WyrAppSettings;
}

export const PHONE_SETTINGS: SettingsSections<PhoneSettings> = {
  wyrapp: {
    defaults: { enabled: false, allow_tx: false, max_arm_secs: 300 },
    keys: KEPT,
  },
};
