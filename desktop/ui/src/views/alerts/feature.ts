import type { Feature, PartTypes } from "../../app/feature";
import type { DecodeRecord } from "../operate/receiveCommands";
import type { AlertEventId, AlertSettings } from "../operate/settings";
import type { AlertVars } from "./alertChoice";
import { createAlerts } from "./alerts";
import { ALERT_SETTINGS_PANELS } from "./AlertsSettingsPanel";

export interface AlertActions {
  /** Runs for every decode the main window's list has taken. */
  decodeAlert(d: DecodeRecord): void;
  /** One event raised from outside the decodes (a logged contact, a confirmation) or tested. */
  raiseAlert(alerts: AlertSettings, id: AlertEventId, vars: AlertVars, test?: boolean): Promise<void>;
}

export const ALERTS: Feature<object, object, object, object, AlertActions> = {
  settingsPanels: ALERT_SETTINGS_PANELS,
  actions: ({ store, frame, bridge }) => {
    const alerts = createAlerts({
      store,
      notify: frame.notify,
      playAlert: (req, wait) => bridge.playAlert(req, wait),
      now: () => Date.now(),
    });
    return { decodeAlert: alerts.onDecodeAlert, raiseAlert: alerts.raiseAlert };
  },
};

declare module "../../app/joined" {
  interface Parts {
    alerts: PartTypes<typeof ALERTS>;
  }
}
