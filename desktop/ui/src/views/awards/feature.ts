import type { Feature, PartTypes } from "../../app/feature";
import { AwardsView } from ".";

export const AWARDS: Feature = {
  view: { id: "awards", label: "Awards", component: AwardsView, rail: true, popout: "awards" },
};

declare module "../../app/joined" {
  interface Parts {
    awards: PartTypes<typeof AWARDS>;
  }
}
