// The line under every view of the main window: reception, level, slots, notice, rig, station.
import { hardwareThreads, threadsInUse } from "../views/operate/decoderOpts";
import { groupedMhz } from "./format";
import { usePage, useApp } from "./pageContext";
import { levelMeter, receptionWord, remotePill, SLOT_BARS, slotBars } from "./statusText";
import { StripWidgets } from "./StripWidgets";

export function StatusLine() {
  const { actions } = usePage();
  const rx = useApp((s) => s.rx);
  const decoding = useApp((s) => s.decoding);
  const sourceMode = useApp((s) => s.sourceMode);
  const udpMessage = useApp((s) => (s.udp as { message?: string }).message);
  const peak = useApp((s) => s.level.peak);
  const lastSlot = useApp((s) => s.lastSlot);
  const history = useApp((s) => s.history);
  const notice = useApp((s) => s.notice);
  const wyrapp = useApp((s) => s.wyrapp);
  const rig = useApp((s) => s.rig);
  const decodes = useApp((s) => s.decodes.length);
  const settings = useApp((s) => s.settings);
  const decoder = settings.decoder;
  const processors = useApp((s) => s.info?.threads);
  const call = useApp((s) => s.settings.station.call.trim().toUpperCase());
  const udp = sourceMode === "udp";
  const { fill, clipping } = levelMeter(peak);
  const shownSlots = history.slice(-SLOT_BARS);
  const bars = slotBars(shownSlots.map((h) => h.count));

  return (
    <footer className="status-line">
      <span className="rx-dot" data-state={rx.state === "error" ? "error" : rx.state === "running" ? "running" : "idle"} />
      <span>{receptionWord({ rx, decoding })}</span>
      {rx.state === "error" && rx.message && (
        <span className="rx-why" data-testid="rx-why" title={rx.message}>
          {rx.message}
        </span>
      )}
      {udp ? (
        <span>{udpMessage || "UDP input"}</span>
      ) : (
        <span className="level" title="Input level">
          Level
          <span className="meter">
            <span className={clipping ? "clip" : ""} style={{ width: `${fill * 100}%` }} />
          </span>
          {clipping && <span className="alarm">clipping</span>}
        </span>
      )}
      {lastSlot && (
        <span>
          last slot <b>{lastSlot.count}</b> decodes in {(lastSlot.elapsed_ms / 1000).toFixed(1)} s
        </span>
      )}
      <span className="bars" title="Decodes per slot">
        {bars.map((b, i) => (
          <span key={shownSlots[i].slot_ms} style={{ height: `${b.height}px`, opacity: b.opacity }} />
        ))}
      </span>
      <span className="notice" role="status">
        {notice && (
          <>
            <b>{notice.title}</b> {notice.body}
            <button type="button" aria-label="Dismiss" onClick={() => actions.dismissNotice()}>
              ×
            </button>
          </>
        )}
      </span>
      {wyrapp?.enabled && (
        <button type="button" className="remote" title="WYR Remote: click to open its page" onClick={() => actions.setView("app")}>
          {remotePill(wyrapp).text}
        </button>
      )}
      <StripWidgets place="line" />
      {rig?.connected && (
        <span title={rig.name}>
          <span className="rig-dot" data-tone={rig.tx ? "bad" : rig.online ? "ok" : "warn"} />
          {rig.online ? `${groupedMhz(rig.freq_hz / 1000)} ${rig.mode}` : "rig offline"}
        </span>
      )}
      <span>{decodes} in list</span>
      {!udp && (
        <>
          <span>
            depth <b>{decoder.depth === "max" ? "quorvane" : decoder.depth}</b>
          </span>
          <span data-testid="decoder-threads">{threadsInUse(settings, hardwareThreads(), processors)}</span>
        </>
      )}
      <span className={call ? "" : "warn"}>{call || "no callsign set"}</span>
    </footer>
  );
}
