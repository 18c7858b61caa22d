import type { Empty, Feature } from "../../app/feature";
import { PropagationView } from ".";
import { createPropagationCommands, type PropagationCommands } from "./commands";

export const PROPAGATION: Feature<Empty, PropagationCommands> = {
  view: { id: "propagation", label: "Propagation", component: PropagationView, rail: true, popout: "propagation" },
  commands: createPropagationCommands,
};
