// The node card: the nodes in use, the spot form and, when open, every node one can connect to.
import { useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { AutoBox, BusyStatus, NodeChip } from "./NodeChip";
import { SpotForm } from "./SpotForm";
import { CLUSTER_NODE_LIST, EXAMPLE_NODE, isBusy, isConnected, parseNodeAddress } from "./spots";

function NodeList() {
  const { actions } = usePage();
  const hosts = useApp((s) => s.settings.services.cluster_hosts);
  const status = useApp((s) => s.clusterStatus);
  const [own, setOwn] = useState("");
  const known = new Set(CLUSTER_NODE_LIST.map((n) => n.host.toLowerCase()));
  const all = [...CLUSTER_NODE_LIST.map((n) => n.host), ...hosts.filter((h) => !known.has(h.toLowerCase()))];
  const add = () => {
    const parsed = parseNodeAddress(own);
    if (!parsed) return actions.toast("error", `Use host:port, for example ${EXAMPLE_NODE}`);
    const address = `${parsed.host}:${parsed.port}`;
    if (!hosts.includes(address)) actions.clusterList({ add: address });
    setOwn("");
  };
  return (
    <div className="cluster-list" aria-label="All clusters">
      {all.map((address) => (
        <div key={address} className="cluster-list-row">
          <NodeChip address={address} />
          <code>{address}</code>
          <BusyStatus address={address} />
          <AutoBox address={address} />
          {hosts.includes(address) && !isConnected(status[address]) && !known.has(address.toLowerCase()) && (
            <button type="button" title="Remove from the list" onClick={() => actions.clusterList({ remove: address })}>
              ×
            </button>
          )}
        </div>
      ))}
      <div className="cluster-list-row">
        <input value={own} placeholder="Your own: host:port" onChange={(e) => setOwn(e.target.value)} onKeyDown={(e) => e.key === "Enter" && add()} />
        <button type="button" onClick={add}>
          Add
        </button>
      </div>
    </div>
  );
}

export function NodeCard() {
  const hosts = useApp((s) => s.settings.services.cluster_hosts);
  const status = useApp((s) => s.clusterStatus);
  const hasCall = useApp((s) => s.settings.station.call.trim() !== "");
  const [open, setOpen] = useState(false);
  const shown = hosts.filter((h) => isConnected(status[h]) || isBusy(status[h]));
  return (
    <div className="cluster-card">
      <div className="cluster-nodes">
        <b>Clusters</b>
        {shown.map((address) => (
          <span key={address} className="cluster-node">
            <NodeChip address={address} />
            <BusyStatus address={address} />
            <AutoBox address={address} />
          </span>
        ))}
        {shown.length === 0 && <span className="cluster-none">Not connected to any cluster. Open the list to choose.</span>}
        {!hasCall && <span className="cluster-warn">Set your callsign in Settings first: clusters ask who you are.</span>}
        <button
          type="button"
          className="cluster-list-toggle"
          title={open ? "Close the list of clusters" : "Show every cluster you can connect to"}
          onClick={() => setOpen((v) => !v)}
        >
          {open ? "Close list" : "All clusters"}
        </button>
      </div>
      <SpotForm />
      {open && <NodeList />}
    </div>
  );
}
