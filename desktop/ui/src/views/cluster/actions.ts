// The cluster's store actions: connecting and disconnecting nodes, the operator's node lists, and
// posting a spot. A pop-out window hands them to the main window.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import { autoClusterHosts, parseNodeAddress } from "./spots";

export type ClusterListChange = { add: string } | { remove: string } | { auto: { host: string; on: boolean } };

export interface ClusterActions {
  clusterConnect(address: string): Promise<void>;
  clusterDisconnect(address: string): Promise<void>;
  clusterList(change: ClusterListChange): void;
  clusterSpot(address: string, khz: number, call: string, comment: string): Promise<void>;
  /** The health check's "Check now": the automatic nodes that are not connected or connecting, 1.2 s apart. */
  clusterReconnectIdle(): void;
}

function hostAndPort(address: string): [string, number] {
  const parsed = parseNodeAddress(address);
  if (parsed) return [parsed.host, parsed.port];
  const at = address.lastIndexOf(":");
  return at > 0 ? [address.slice(0, at), Number(address.slice(at + 1))] : [address, 0];
}

export function createClusterActions({ store, frame, bridge }: ActionContext): ClusterActions {
  const actions: ClusterActions = {
    async clusterConnect(address) {
      const [host, port] = hostAndPort(address);
      try {
        await bridge.clusterConnect(host, port, store.get().settings.station.call);
        store.set((s) => ({ clusterStatus: { ...s.clusterStatus, [address]: "connecting" } }));
      } catch (err) {
        frame.toast("error", errorText(err));
      }
    },
    async clusterDisconnect(address) {
      const [host, port] = hostAndPort(address);
      await bridge.clusterDisconnect(host, port).catch(() => null);
      store.set((s) => {
        const rest = { ...s.clusterStatus };
        delete rest[address];
        return { clusterStatus: rest };
      });
    },
    clusterList(change) {
      frame.changeSettings((d) => {
        const services = d.services;
        let auto = autoClusterHosts(services);
        if ("add" in change && !services.cluster_hosts.includes(change.add)) services.cluster_hosts.push(change.add);
        if ("remove" in change) {
          services.cluster_hosts = services.cluster_hosts.filter((h) => h !== change.remove);
          auto = auto.filter((h) => h !== change.remove);
        }
        if ("auto" in change) {
          const { host, on } = change.auto;
          if (on && !services.cluster_hosts.includes(host)) services.cluster_hosts.push(host);
          auto = on ? (auto.includes(host) ? auto : [...auto, host]) : auto.filter((h) => h !== host);
        }
        services.cluster_auto_hosts = auto.filter((h) => services.cluster_hosts.includes(h));
        services.cluster_auto = services.cluster_auto_hosts.length > 0;
      });
    },
    async clusterSpot(address, khz, call, comment) {
      const [host, port] = hostAndPort(address);
      try {
        await bridge.clusterSpot(host, port, khz, call, comment);
        frame.toast("ok", `Spotted ${call.toUpperCase()} on ${khz.toFixed(1)} kHz`);
      } catch (err) {
        frame.toast("error", errorText(err));
      }
    },
    clusterReconnectIdle() {
      const s = store.get();
      if (s.settings.station.call.trim() === "") return;
      autoClusterHosts(s.settings.services)
        .filter((node) => s.clusterStatus[node] === undefined || s.clusterStatus[node] === "disconnected")
        .forEach((node, i) => setTimeout(() => void actions.clusterConnect(node), i * 1200));
    },
  };
  return actions;
}
