import type { Empty, Feature, PartTypes } from "../../app/feature";
import { HealthView } from ".";
import { createHealthCommands, type HealthCommands } from "./commands";

export const HEALTH: Feature<Empty, HealthCommands> = {
  view: { id: "health", label: "Health check", component: HealthView, rail: true },
  commands: createHealthCommands,
};

declare module "../../app/joined" {
  interface Parts {
    health: PartTypes<typeof HEALTH>;
  }
}
