// The settings dialog's cluster section: the operator's nodes, the start-up switch and each node's state.
import { useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { SettingsGroup, SettingsStatusLine, SwitchSetting } from "../../frame/settingsFields";
import { parseNodeAddress } from "./spots";

function stateOf(status: string): "ok" | "wait" | "bad" | "off" {
  if (status.startsWith("connected")) return "ok";
  if (status === "connecting") return "wait";
  return status === "disconnected" ? "off" : "bad";
}

export function ClusterPanel() {
  const { actions } = usePage();
  const services = useApp((s) => s.settings.services);
  const status = useApp((s) => s.clusterStatus);
  const [text, setText] = useState<string | null>(null);
  const nodes = Object.entries(status);
  const keep = (typed: string) => {
    const hosts = typed.split(/\s+/).filter((piece) => parseNodeAddress(piece) !== null);
    actions.changeSettings((d) => void (d.services.cluster_hosts = hosts));
    setText(null);
  };
  return (
    <SettingsGroup title="DX cluster">
      <p className="settings-note">
        Your callsign (Station) is sent as the login. Add nodes as host:port, one per line. The cluster screen connects them one at a time.
      </p>
      <textarea
        aria-label="Cluster nodes"
        rows={4}
        value={text ?? services.cluster_hosts.join("\n")}
        onChange={(e) => setText(e.target.value)}
        onBlur={(e) => keep(e.target.value)}
      />
      <SwitchSetting
        label="Connect to these when the program opens"
        value={services.cluster_auto}
        onChange={(on) => actions.changeSettings((d) => void (d.services.cluster_auto = on))}
      />
      {nodes.length === 0 && <SettingsStatusLine state="off" text="Not connected" />}
      {nodes.map(([address, text]) => (
        <SettingsStatusLine key={address} state={stateOf(text)} text={`${address}: ${text}`} />
      ))}
    </SettingsGroup>
  );
}
