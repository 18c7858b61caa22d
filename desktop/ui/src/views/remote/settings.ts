// The remote screen's member of the settings document.

import type { SettingsSections } from "../../app/feature";
import { KEPT, SECRET } from "../../app/settingsKeys";

export interface RemoteSettings {
  enabled: boolean;
  port: number;
  pin: string;
  allow_tx: boolean;
}

export interface RemoteMembers {
  remote: RemoteSettings;
}

export const REMOTE_SETTINGS: SettingsSections<RemoteMembers> = {
  remote: {
    defaults: { enabled: false, port: 8765, pin: "", allow_tx: false },
    keys: { ...KEPT, fields: { pin: SECRET } },
  },
};
