import { Room } from "../Room";

export function ClusterView() {
  return <Room id="cluster" title="DX Cluster" later="The DX cluster will show the spots of the cluster nodes you connect to and let you send your own" />;
}
