import type { Empty, Feature, PartTypes } from "../../app/feature";
import { HealthView } from ".";
import { createHealthCommands, type HealthCommands } from "./commands";
import { ServicesPill } from "./ServicesPill";

export const HEALTH: Feature<Empty, HealthCommands> = {
  view: { id: "health", label: "Health check", component: HealthView, rail: true },
  strips: { now: ServicesPill },
  commands: createHealthCommands,
};

declare module "../../app/joined" {
  interface Parts {
    health: PartTypes<typeof HEALTH>;
  }
}
