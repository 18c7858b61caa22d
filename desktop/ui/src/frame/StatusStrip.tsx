// The "NOW" strip under the top strip: what the program is doing and what needs the operator.
import { DECODER_PRESETS } from "../views/operate/decoderPresets";
import { usePage, useApp } from "./pageContext";
import { callingYou, statePill } from "./statusText";
import { StripWidgets } from "./StripWidgets";
import { useNow } from "./useNow";

export function StatusStrip() {
  const { actions } = usePage();
  const now = useNow(1000);
  const sourceMode = useApp((s) => s.sourceMode);
  const udp = useApp((s) => s.udp);
  const rx = useApp((s) => s.rx);
  const decoding = useApp((s) => s.decoding);
  const solar = useApp((s) => s.solar);
  const rig = useApp((s) => s.rig);
  const lastSlot = useApp((s) => s.lastSlot);
  const depth = useApp((s) => s.settings.decoder.depth);
  const calling = useApp((s) => callingYou(s));
  const pill = statePill({ sourceMode, udp, rx, decoding }, now);

  return (
    <div className="status-strip">
      <span className="now">NOW</span>
      <span className="pill state" data-tone={pill.tone} data-testid="state-pill" title={pill.text}>
        {pill.text}
      </span>
      {solar?.flux != null && (
        <span className="pill" title="Solar flux and K index from the solar-data feed">
          SFI {solar.flux}
          {solar.k_index != null ? ` · K ${solar.k_index}` : ""}
        </span>
      )}
      {calling > 0 && (
        <span className="pill" data-tone="bad">
          {calling} calling you
        </span>
      )}
      {rig?.connected && (
        <span className="pill" data-tone={rig.tx ? "bad" : rig.online ? "ok" : "warn"}>
          {rig.online ? `Rig ${(rig.freq_hz / 1e6).toFixed(4)} ${rig.mode}` : "Rig offline"}
        </span>
      )}
      {lastSlot && (
        <span className="pill">
          last slot {lastSlot.count} decodes{lastSlot.elapsed_ms > 0 ? ` in ${(lastSlot.elapsed_ms / 1000).toFixed(1)} s` : ""}
        </span>
      )}
      <StripWidgets place="now" />
      {sourceMode !== "udp" && (
        <select
          className="preset"
          aria-label="Decoder depth"
          value={depth === "custom" ? "deep" : depth}
          onChange={(e) => actions.choosePreset(e.target.value)}
        >
          {DECODER_PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}
