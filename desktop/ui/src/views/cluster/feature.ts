import type { Feature, PartTypes } from "../../app/feature";
import { ClusterView } from ".";
import { createClusterActions, type ClusterActions } from "./actions";
import { ClusterPanel } from "./ClusterPanel";
import { SpotMapSettings } from "./SpotMapSettings";
import { createClusterCommands, type ClusterCommands } from "./commands";
import { CLUSTER_SETTINGS, type ClusterSettings } from "./settings";
import type { ClusterSpot } from "./spots";
import { startCluster } from "./start";

export interface ClusterState {
  /** Newest first. */
  clusterSpots: ClusterSpot[];
  /** Per node "host:port", its last state in words. */
  clusterStatus: Record<string, string>;
}

export const CLUSTER: Feature<ClusterState, ClusterCommands, ClusterSettings, object, ClusterActions> = {
  view: { id: "cluster", label: "DX Cluster", component: ClusterView, rail: true, popout: "spots" },
  slice: { initial: () => ({ clusterSpots: [], clusterStatus: {} }), mirrored: ["clusterSpots", "clusterStatus"] },
  commands: createClusterCommands,
  settings: CLUSTER_SETTINGS,
  settingsPanels: { cluster: ClusterPanel, decoder: SpotMapSettings },
  actions: createClusterActions,
  // The main window holds the sessions and the settings; a pop-out's clicks go there.
  mirrorActions: ["clusterConnect", "clusterDisconnect", "clusterList", "clusterSpot", "clusterReconnectIdle"],
  start: startCluster,
};

declare module "../../app/joined" {
  interface Parts {
    cluster: PartTypes<typeof CLUSTER>;
  }
}
