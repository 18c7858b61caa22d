// The DX Cluster screen: the nodes and the spot form above, the spots below.
import { NodeCard } from "./NodeCard";
import { SpotTable } from "./SpotTable";
import "./cluster.css";

export function ClusterView() {
  return (
    <section className="cluster" data-view="cluster" aria-label="DX Cluster">
      <NodeCard />
      <SpotTable />
    </section>
  );
}
