import { lazy } from "react";
import type { Empty, Feature, PartTypes } from "../../app/feature";
import { createPropagationCommands, type PropagationCommands } from "./commands";
import { PropagationPanel } from "./PropagationPanel";
import { PROPAGATION_SETTINGS, type PropagationMembers } from "./settings";

// Leaflet and the outlines load with the view, on first use.
const PropagationView = lazy(() => import(".").then((m) => ({ default: m.PropagationView })));

export const PROPAGATION: Feature<Empty, PropagationCommands, PropagationMembers> = {
  view: { id: "propagation", label: "Propagation", component: PropagationView, rail: true, popout: "propagation" },
  commands: createPropagationCommands,
  settings: PROPAGATION_SETTINGS,
  settingsPanels: { propagation: PropagationPanel },
};

declare module "../../app/joined" {
  interface Parts {
    propagation: PartTypes<typeof PROPAGATION>;
  }
}
