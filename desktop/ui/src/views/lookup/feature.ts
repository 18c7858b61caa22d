import type { Feature, PartTypes } from "../../app/feature";
import { LookupView } from ".";
import { createServicesActions, type ServicesActions } from "./actions";
import { createServicesCommands, type ServicesCommands, type ServicesEvents, type SolarData } from "./commands";
import type { PskState } from "./psk";
import type { ServiceStatuses } from "./serviceStatus";
import { ServicesSettingsPanel } from "./ServicesSettingsPanel";
import { SERVICES_SETTINGS, type ServicesMembers } from "./settings";
import { startServices } from "./start";

export interface ServicesState {
  psk: PskState | null;
  solar: SolarData | null;
  /** The login tests' answers of this run, by service. Not mirrored: each answer's login
   *  signature holds the password, which no other page may see. */
  svcStatus: ServiceStatuses;
}

export const LOOKUP: Feature<ServicesState, ServicesCommands, ServicesMembers, ServicesEvents, ServicesActions> = {
  view: { id: "lookup", label: "Call search", component: LookupView, rail: true },
  slice: { initial: () => ({ psk: null, solar: null, svcStatus: {} }), mirrored: ["psk", "solar"] },
  commands: createServicesCommands,
  settings: SERVICES_SETTINGS,
  settingsPanels: { services: ServicesSettingsPanel },
  actions: createServicesActions,
  mirrorActions: ["testService", "checkServices", "fetchPsk"],
  start: startServices,
};

declare module "../../app/joined" {
  interface Parts {
    lookup: PartTypes<typeof LOOKUP>;
  }
}
