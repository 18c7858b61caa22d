import type { Feature } from "../../app/feature";
import { RosterView } from ".";

export const ROSTER: Feature = {
  view: { id: "roster", label: "Call Roster", component: RosterView, rail: true, popout: "roster" },
};
