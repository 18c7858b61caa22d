import type { JsonObject } from "../../app/call";
import type { Feature } from "../../app/feature";
import { LookupView } from ".";
import { createServicesCommands, type ServicesCommands, type ServicesEvents, type SolarData } from "./commands";
import { SERVICES_SETTINGS, type ServicesMembers } from "./settings";
import { startServices } from "./start";

export interface ServicesState {
  psk: JsonObject[];
  solar: SolarData | null;
  confirmed: Record<string, number>;
}

export const LOOKUP: Feature<ServicesState, ServicesCommands, ServicesMembers, ServicesEvents> = {
  view: { id: "lookup", label: "Call search", component: LookupView, rail: true },
  slice: { initial: () => ({ psk: [], solar: null, confirmed: {} }), mirrored: ["psk", "solar", "confirmed"] },
  commands: createServicesCommands,
  settings: SERVICES_SETTINGS,
  start: startServices,
};
