// The form that posts a spot to a connected node.
import { useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { isConnected, nodeDisplayName } from "./spots";

/** The frequency field read as kHz: a finite number above 0, with a "," read as ".", else null. */
export function typedKhz(text: string): number | null {
  const value = Number(text.trim().replace(",", "."));
  return text.trim() !== "" && Number.isFinite(value) && value > 0 ? value : null;
}

export function SpotForm() {
  const { actions } = usePage();
  const hosts = useApp((s) => s.settings.services.cluster_hosts);
  const status = useApp((s) => s.clusterStatus);
  const selected = useApp((s) => s.selectedCall);
  const rig = useApp((s) => s.rig);
  const dialKhz = useApp((s) => s.settings.band.dial_khz);
  const hasCall = useApp((s) => s.settings.station.call.trim() !== "");
  const [call, setCall] = useState("");
  const [freq, setFreq] = useState("");
  const [comment, setComment] = useState("");
  const [chosen, setChosen] = useState("");
  const connected = hosts.filter((h) => isConnected(status[h]));
  const target = connected.includes(chosen) ? chosen : (connected[0] ?? null);
  const rigKhz = rig?.connected && rig.freq_hz > 0 ? rig.freq_hz / 1000 : null;

  const send = () => {
    if (target === null) return actions.toast("error", "Connect a cluster first.");
    const dx = (call.trim() || selected || "").toUpperCase();
    if (dx === "") return actions.toast("error", "Enter the callsign to spot.");
    const khz = typedKhz(freq) ?? rigKhz ?? dialKhz;
    void actions.clusterSpot(target, khz, dx, comment.trim());
    setComment("");
  };
  const onEnter = (e: React.KeyboardEvent) => e.key === "Enter" && send();
  const targetName = target === null ? null : (nodeDisplayName(target) ?? target);

  return (
    <div className="cluster-spot-form">
      <b>Spot a station</b>
      <input aria-label="Call" value={call} placeholder={selected ?? "Call"} onChange={(e) => setCall(e.target.value.toUpperCase())} onKeyDown={onEnter} />
      <input
        aria-label="kHz"
        value={freq}
        placeholder={(rigKhz ?? dialKhz).toFixed(1)}
        title="Frequency in kHz. Blank uses the radio's frequency (or the band's dial frequency)."
        onChange={(e) => setFreq(e.target.value)}
        onKeyDown={onEnter}
      />
      <input
        aria-label="Comment"
        value={comment}
        maxLength={30}
        placeholder="Comment (FT8, up 5, QSL via…)"
        onChange={(e) => setComment(e.target.value)}
        onKeyDown={onEnter}
      />
      {connected.length > 1 && (
        <select aria-label="Cluster" title="Which cluster to post it to" value={target ?? ""} onChange={(e) => setChosen(e.target.value)}>
          {connected.map((h) => (
            <option key={h} value={h}>
              {nodeDisplayName(h) ?? h}
            </option>
          ))}
        </select>
      )}
      <button type="button" disabled={target === null || !hasCall} title={targetName ? `Post this spot to ${targetName}` : "Connect a cluster first"} onClick={send}>
        Send spot
      </button>
      <span className="cluster-note">Posts a real spot that everyone on the cluster sees.</span>
    </div>
  );
}
