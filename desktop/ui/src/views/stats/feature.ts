import type { Feature } from "../../app/feature";
import { StatsView } from ".";

export const STATS: Feature = {
  view: { id: "stats", label: "Statistics", component: StatsView, rail: true },
};
