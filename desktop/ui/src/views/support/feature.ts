import type { Empty, Feature, PartTypes } from "../../app/feature";
import { SupportView } from ".";
import { createSupportCommands, type SupportCommands } from "./commands";

export const SUPPORT: Feature<Empty, SupportCommands> = {
  view: { id: "support", label: "Support", component: SupportView, rail: false },
  commands: createSupportCommands,
};

declare module "../../app/joined" {
  interface Parts {
    support: PartTypes<typeof SUPPORT>;
  }
}
