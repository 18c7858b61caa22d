import type { Empty, Feature, PartTypes } from "../../app/feature";
import { PropagationView } from ".";
import { createPropagationCommands, type PropagationCommands } from "./commands";

export const PROPAGATION: Feature<Empty, PropagationCommands> = {
  view: { id: "propagation", label: "Propagation", component: PropagationView, rail: true, popout: "propagation" },
  commands: createPropagationCommands,
};

declare module "../../app/joined" {
  interface Parts {
    propagation: PartTypes<typeof PROPAGATION>;
  }
}
