import type { JsonObject } from "../../app/call";
import type { Feature, PartTypes } from "../../app/feature";
import { LookupView } from ".";
import { createServicesCommands, type ServicesCommands, type ServicesEvents, type SolarData } from "./commands";
import { SERVICES_SETTINGS, type ServicesMembers } from "./settings";
import { startServices } from "./start";

export interface ServicesState {
  psk: JsonObject[];
  solar: SolarData | null;
}

export const LOOKUP: Feature<ServicesState, ServicesCommands, ServicesMembers, ServicesEvents> = {
  view: { id: "lookup", label: "Call search", component: LookupView, rail: true },
  slice: { initial: () => ({ psk: [], solar: null }), mirrored: ["psk", "solar"] },
  commands: createServicesCommands,
  settings: SERVICES_SETTINGS,
  start: startServices,
};

declare module "../../app/joined" {
  interface Parts {
    lookup: PartTypes<typeof LOOKUP>;
  }
}
