// The propagation view's member of the settings document (Settings > Propagation).

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";

export interface PropagationSettings {
  /** The full path of the engine program to run; empty: voacapl when installed, else wyr-muf. */
  engine: string;
  /** Points per side of the area grid; 0 leaves it to the engine (60). */
  grid_size: number;
}

export interface PropagationMembers {
  propagation: PropagationSettings;
}

/** The grid sizes offered: finer grids take the engine longer. */
export const GRID_SIZES: readonly (readonly [number, string])[] = [
  [0, "Engine default (60 × 60)"],
  [30, "Coarse (30 × 30)"],
  [45, "45 × 45"],
  [60, "60 × 60"],
  [90, "Fine (90 × 90)"],
  [120, "Finest (120 × 120)"],
];

/** Why the typed engine cannot be run, or null when it may be (empty or a full path). */
export function enginePathProblem(engine: string): string | null {
  const path = engine.trim();
  if (path === "" || path.startsWith("/")) return null;
  return "Give the engine by its full path, starting with /, or leave this empty.";
}

export const PROPAGATION_SETTINGS: SettingsSections<PropagationMembers> = {
  propagation: {
    defaults: { engine: "", grid_size: 0 },
    keys: KEPT,
    // A size the dialog does not offer (an edited file) leaves it to the engine.
    repair(propagation) {
      if (!GRID_SIZES.some(([size]) => size === propagation.grid_size)) propagation.grid_size = 0;
    },
  },
};
