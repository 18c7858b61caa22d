// The cluster's start-up: the spots polled every 3 s, and the nodes the operator chose connected
// and, when lost, connected again.

import type { StartContext } from "../../app/feature";
import type { AppStore } from "../../app/store";
import { autoClusterHosts, type ClusterSpot } from "./spots";

export const CLUSTER_POLL_MS = 3000;
export const CLUSTER_RECONNECT_MS = 2 * 60_000;
const SPOTS_KEPT = 400;

export function startCluster(ctx: StartContext): void {
  const { bridge, store, quietly, skipped, every } = ctx;
  let polling = false;
  let lastSpot = 0;
  const pollCluster = async () => {
    if (polling || skipped("cluster_poll")) return;
    polling = true;
    try {
      const answer = await quietly("cluster_poll", () => bridge.clusterPoll(lastSpot));
      if (answer) mergeSpots(store, answer.spots, answer.status, (seq) => (lastSpot = Math.max(lastSpot, seq)));
    } finally {
      polling = false;
    }
  };
  every(CLUSTER_POLL_MS, () => void pollCluster());
  connectClusterNodes(ctx);
}

function mergeSpots(
  store: AppStore,
  spots: readonly object[],
  status: Record<string, string>,
  seen: (seq: number) => void,
) {
  const s = store.get();
  const newest = (spots as ClusterSpot[])
    .filter((spot) => typeof spot.seq === "number")
    .sort((a, b) => b.seq - a.seq);
  for (const spot of newest) seen(spot.seq);
  const changes: Partial<typeof s> = {};
  if (newest.length > 0) changes.clusterSpots = [...newest, ...s.clusterSpots].slice(0, SPOTS_KEPT);
  if (JSON.stringify(status) !== JSON.stringify(s.clusterStatus)) changes.clusterStatus = status;
  if (Object.keys(changes).length > 0) store.set(changes);
}

const LOST_NODE = /^(Connection closed by the cluster after|Connection lost|disconnected)/;

function connectClusterNodes({ store, actions, later, every }: StartContext) {
  const call = () => store.get().settings.station.call.trim();
  const autoNodes = () => autoClusterHosts(store.get().settings.services);
  if (call() !== "") autoNodes().forEach((node, i) => later(3000 + 1200 * i, () => void actions.clusterConnect(node)));
  every(CLUSTER_RECONNECT_MS, () => {
    if (call() === "") return;
    const status = store.get().clusterStatus;
    const lost = autoNodes().find((n) => LOST_NODE.test(status[n] ?? ""));
    if (lost) void actions.clusterConnect(lost);
  });
}

