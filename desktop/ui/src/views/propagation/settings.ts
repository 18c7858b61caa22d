// The propagation view's member of the settings document.

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";

export interface PropagationSettings {
  /** The full path of the engine program to run; empty: voacapl when installed, else wyr-muf. */
  engine: string;
}

export interface PropagationMembers {
  propagation: PropagationSettings;
}

export const PROPAGATION_SETTINGS: SettingsSections<PropagationMembers> = {
  propagation: {
    defaults: { engine: "" },
    keys: KEPT,
  },
};
