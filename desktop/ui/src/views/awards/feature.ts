import type { Feature } from "../../app/feature";
import { AwardsView } from ".";

export const AWARDS: Feature = {
  view: { id: "awards", label: "Awards", component: AwardsView, rail: true, popout: "awards" },
};
