// One cluster node as a chip that connects or disconnects it, with its "Auto" box.
import { useApp, usePage } from "../../frame/pageContext";
import { autoClusterHosts, friendlyClusterStatus, isBusy, isConnected, nodeDisplayName } from "./spots";

function PlugIcon() {
  return (
    <svg className="cluster-icon" viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
      <path d="M5 1v4M11 1v4M3 5h10v3a5 5 0 0 1-10 0zM8 13v2" fill="none" stroke="currentColor" strokeWidth="1.6" />
    </svg>
  );
}

export function NodeChip({ address }: { address: string }) {
  const { actions } = usePage();
  const status = useApp((s) => s.clusterStatus[address]);
  const listed = useApp((s) => s.settings.services.cluster_hosts.includes(address));
  const connected = isConnected(status);
  const toggle = () => {
    if (!listed) actions.clusterList({ add: address });
    if (connected || status === "connecting") void actions.clusterDisconnect(address);
    else void actions.clusterConnect(address);
  };
  return (
    <button
      type="button"
      className="cluster-chip"
      aria-pressed={connected}
      title={`${address} · ${status ?? "Not connected"}`}
      onClick={toggle}
    >
      {connected && <PlugIcon />}
      {nodeDisplayName(address) ?? address}
    </button>
  );
}

export function AutoBox({ address }: { address: string }) {
  const { actions } = usePage();
  const auto = useApp((s) => autoClusterHosts(s.settings.services).includes(address));
  return (
    <label className="cluster-auto" title="Connect to this one automatically when the program opens">
      <input type="checkbox" checked={auto} onChange={(e) => actions.clusterList({ auto: { host: address, on: e.target.checked } })} />
      Auto
    </label>
  );
}

export function BusyStatus({ address }: { address: string }) {
  const status = useApp((s) => s.clusterStatus[address]);
  return isBusy(status) ? <span className="cluster-status">{friendlyClusterStatus(status ?? "")}</span> : null;
}
