import type { JsonObject } from "../../app/call";
import type { Feature, PartTypes } from "../../app/feature";
import { ClusterView } from ".";
import { createClusterCommands, type ClusterCommands } from "./commands";
import { CLUSTER_SETTINGS, type ClusterSettings } from "./settings";
import { startCluster } from "./start";

export interface ClusterState {
  /** Newest first. */
  clusterSpots: JsonObject[];
  /** Per node "host:port", its last state in words. */
  clusterStatus: Record<string, string>;
}

export const CLUSTER: Feature<ClusterState, ClusterCommands, ClusterSettings> = {
  view: { id: "cluster", label: "DX Cluster", component: ClusterView, rail: true, popout: "spots" },
  slice: { initial: () => ({ clusterSpots: [], clusterStatus: {} }), mirrored: ["clusterSpots", "clusterStatus"] },
  commands: createClusterCommands,
  settings: CLUSTER_SETTINGS,
  start: startCluster,
};

declare module "../../app/joined" {
  interface Parts {
    cluster: PartTypes<typeof CLUSTER>;
  }
}
