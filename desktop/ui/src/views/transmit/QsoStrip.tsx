// The strip under the waterfall: the station worked, its locator, country and distance, the
// contact's phase, what goes out next, and the Call / CQ, Tune, Clear and Halt buttons.
import { useApp, usePage } from "../../frame/pageContext";
import { SlotProgressLine } from "../../frame/SlotClock";
import { dxccCountry, gridBearing, gridDistanceKm } from "../operate/neighbours";
import { peerName } from "./actions";
import { PHASE_LABELS, PHASE_TONES } from "./phaseLabels";
import { isTuning } from "./planTx";

export function QsoStrip() {
  const { actions } = usePage();
  const qso = useApp((s) => s.qso);
  const selected = useApp((s) => s.selectedCall);
  const armed = useApp((s) => s.armed);
  const tx = useApp((s) => s.tx);
  const rig = useApp((s) => s.rig);
  const heard = useApp((s) => s.heard);
  const udp = useApp((s) => s.sourceMode === "udp");
  const peer = useApp((s) => s.udp);
  const settings = useApp((s) => s.settings);
  const myCall = settings.station.call.trim().toUpperCase();
  const peerStatus = (peer.status ?? {}) as Record<string, unknown>;
  const peerDx = udp && typeof peerStatus.dx_call === "string" && peerStatus.dx_call !== "" ? peerStatus.dx_call : null;
  const dx = peerDx ?? qso.dx ?? selected ?? "";
  const grid = qso.dx === dx && qso.dxGrid ? qso.dxGrid : (heard[dx]?.grid ?? "");
  const myGrid = settings.station.grid.trim().toUpperCase();
  const km = grid ? gridDistanceKm(myGrid, grid) : null;
  const bearing = grid ? gridBearing(myGrid, grid) : null;
  const country = dx ? dxccCountry(dx) : null;
  const onAir = tx?.state === "tx";
  const client = peerName(peer, "the other program");
  const calling = dx !== "" && dx !== myCall;
  const nextTag = udp ? "NEXT" : tx?.state === "waiting" ? "NEXT SLOT" : "QUEUED";
  return (
    <div className="qso-strip" data-testid="qso-strip">
      <input
        className="dx-call"
        placeholder="Station"
        value={dx}
        readOnly={peerDx !== null}
        spellCheck={false}
        onChange={(e) => actions.selectCall(e.target.value.trim() === "" ? null : e.target.value.toUpperCase())}
      />
      <input
        className="dx-grid"
        placeholder="grid"
        maxLength={6}
        value={grid}
        disabled={dx === ""}
        title="Locator, 4 or 6 characters (filled from what the station sends)"
        onChange={(e) => actions.setDxGrid(dx, e.target.value)}
      />
      <span className="dx-where">
        {[country, km !== null ? `${km} km` : null, bearing !== null ? `${bearing}°` : null].filter(Boolean).join(" · ")}
      </span>
      <span className="phase" data-tone={PHASE_TONES[qso.phase]}>
        {PHASE_LABELS[qso.phase]}
      </span>
      <span className={onAir ? "tx-line on-air" : "tx-line"} data-testid="tx-line">
        {onAir ? (
          <>
            <b>ON AIR</b> {typeof tx?.message === "string" ? tx.message : ""}
          </>
        ) : qso.tx !== null && armed ? (
          <>
            <b>{nextTag}</b> {qso.tx}
          </>
        ) : (
          <>
            <b>TX</b> listening
          </>
        )}
      </span>
      <div className="qso-progress">
        <SlotProgressLine />
      </div>
      {rig?.connected && !udp && (
        <button
          type="button"
          title={isTuning(tx) ? "Stop the tune carrier" : "Send a 5 second carrier to set your drive level"}
          onClick={() => actions.tune()}
        >
          {isTuning(tx) ? "Stop tune" : "Tune"}
        </button>
      )}
      <button
        type="button"
        className="call-button"
        disabled={udp && (!calling || !peer.status)}
        title={udp ? (calling ? `Ask ${client} to call ${dx}` : "CQ is sent from the other program") : calling ? `Call ${dx}` : "Call CQ"}
        onClick={() => (calling ? actions.callStation(dx, grid || null) : actions.callCq())}
      >
        {calling ? "Call" : "CQ"}
      </button>
      {!udp && (
        <button type="button" title="Clear messages 1-5 (for a failed QSO) and start calling CQ again" onClick={() => actions.clearAndCq()}>
          Clear
        </button>
      )}
      <button type="button" className="halt" disabled={udp ? !peer.status : !armed} onClick={() => actions.haltTx()}>
        Halt
      </button>
    </div>
  );
}
