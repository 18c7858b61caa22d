// The frequencies view's member of the settings document: the dial tables.

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";

/** Per dial table ("std" or a contest id): "{band}:ft8" or "{band}:ft4" to kHz. */
export type FreqTables = Record<string, Record<string, number>>;

export interface FreqsSettings {
  freqs: FreqTables;
}

export const FREQS_SETTINGS: SettingsSections<FreqsSettings> = {
  freqs: {
    defaults: {},
    keys: KEPT,
  },
};
