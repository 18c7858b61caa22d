import type { Feature, PartTypes } from "../../app/feature";
import { StatsView } from ".";

export const STATS: Feature = {
  view: { id: "stats", label: "Statistics", component: StatsView, rail: true },
};

declare module "../../app/joined" {
  interface Parts {
    stats: PartTypes<typeof STATS>;
  }
}
