// The views the frame switches between, in the rail's order; each lives in its own folder.
import type { ComponentType } from "react";
import type { PopoutName } from "../app/popouts";
import type { ViewId } from "../app/store";
import { AppView } from "./app";
import { AwardsView } from "./awards";
import { ClusterView } from "./cluster";
import { FreqsView } from "./freqs";
import { HealthView } from "./health";
import { LinkView } from "./link";
import { LogView } from "./log";
import { LookupView } from "./lookup";
import { MapView } from "./map";
import { OperateView } from "./operate";
import { PropagationView } from "./propagation";
import { RemoteView } from "./remote";
import { RosterView } from "./roster";
import { StatsView } from "./stats";
import { SupportView } from "./support";

export interface ViewEntry {
  id: ViewId;
  label: string;
  component: ComponentType;
  /** The pop-out panel the view's "Pop out" button opens. */
  popout?: PopoutName;
}

export const RAIL_VIEWS: readonly ViewEntry[] = [
  { id: "operate", label: "Operate", component: OperateView },
  { id: "roster", label: "Call Roster", component: RosterView, popout: "roster" },
  { id: "lookup", label: "Call search", component: LookupView },
  { id: "health", label: "Health check", component: HealthView },
  { id: "map", label: "Maps", component: MapView, popout: "map" },
  { id: "cluster", label: "DX Cluster", component: ClusterView, popout: "spots" },
  { id: "propagation", label: "Propagation", component: PropagationView, popout: "propagation" },
  { id: "remote", label: "Remote screen", component: RemoteView },
  { id: "app", label: "WYR Remote", component: AppView },
  { id: "link", label: "WYR-Link", component: LinkView },
  { id: "freqs", label: "Frequencies", component: FreqsView },
  { id: "log", label: "Log", component: LogView, popout: "log" },
  { id: "awards", label: "Awards", component: AwardsView, popout: "awards" },
  { id: "stats", label: "Statistics", component: StatsView },
];

export const SUPPORT_VIEW: ViewEntry = { id: "support", label: "Support", component: SupportView };

export function viewEntry(id: ViewId): ViewEntry {
  return RAIL_VIEWS.find((v) => v.id === id) ?? SUPPORT_VIEW;
}

/** The panel a pop-out window shows: the view it comes from, or an empty room of its own. */
export function popoutPanel(name: PopoutName): ComponentType | null {
  return RAIL_VIEWS.find((v) => v.popout === name)?.component ?? null;
}
