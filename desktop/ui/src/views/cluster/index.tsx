import { Room } from "../Room";

export function ClusterView() {
  return <Room id="cluster" title="DX Cluster" />;
}
