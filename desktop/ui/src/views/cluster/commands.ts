// The DX-cluster client: nodes, spots and the spots sent.

import { createInvoke, type JsonObject, type Transport } from "../../app/call";

export interface ClusterPoll {
  spots: JsonObject[];
  status: Record<string, string>;
}

export interface ClusterCommands {
  clusterConnect(host: string, port: number, call: string): Promise<null>;
  clusterDisconnect(host: string, port: number): Promise<null>;
  clusterPoll(after: number): Promise<ClusterPoll>;
  clusterSpot(host: string, port: number, freqKhz: number, dxCall: string, comment: string): Promise<null>;
}

export function createClusterCommands(transport: Transport): ClusterCommands {
  const inv = createInvoke(transport);
  return {
    clusterConnect: (host, port, call) => inv("cluster_connect", { host, port, call }),
    clusterDisconnect: (host, port) => inv("cluster_disconnect", { host, port }),
    clusterPoll: (after) => inv("cluster_poll", { after }),
    clusterSpot: (host, port, freqKhz, dxCall, comment) => inv("cluster_spot", { host, port, freqKhz, dxCall, comment }),
  };
}
