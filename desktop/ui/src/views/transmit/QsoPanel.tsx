// The QSO panel: the message list of the station worked, drive, the transmit slot, the rig line,
// the audio frequencies, the sequencing switches and the manual Log box.
import { useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { ContestBanner } from "../contest/ContestBanner";
import { sequencerContest } from "../operate/neighbours";
import { peerName } from "./actions";
import { seqConfig, contestMessages, standardMessages } from "./messages";
import { PHASE_LABELS, PHASE_TONES, matchMessage } from "./phaseLabels";
import { isTuning } from "./planTx";
import { listReport } from "./seqSteps";
import { nowMs } from "./runtime";

const PARITY_CHIPS = [
  ["auto", "Auto", "Reply in the slot opposite to the station you are calling"],
  ["even", "Even", "Always transmit in the even slots (:00 and :30)"],
  ["odd", "Odd", "Always transmit in the odd slots (FT8: :15 and :45; FT4: the second half of each 15 s)"],
] as const;

const DRIVE_TITLE =
  "Drive: how loud the audio is that this program sends to your radio. It is NOT the radio's RF power (set that on the radio). Too much drive makes the radio's ALC move and can spread your signal across the band, so press Tune and turn Drive down until the ALC barely moves.";

function MessageList() {
  const { actions, store } = usePage();
  const qso = useApp((st) => st.qso);
  const armed = useApp((st) => st.armed);
  const settings = useApp((st) => st.settings);
  const selected = useApp((st) => st.selectedCall);
  const dx = qso.dx ?? selected;
  const heardSnr = useApp((st) => (dx ? st.heard[dx]?.snr : undefined));
  const contest = sequencerContest(store.get());
  const cfg = seqConfig(settings.station, settings.qso, contest.cqTag);
  const withDx = dx !== null && dx !== cfg.myCall;
  const rows = contest.context
    ? contestMessages(cfg, contest.context, dx ?? "", qso.sentExch ?? contest.context.exch(contest.context.serial))
    : standardMessages(cfg, dx ?? "", listReport(qso, heardSnr));
  const shown = rows.map((text, i) => (withDx || i === rows.length - 1 ? text : ""));
  const current = matchMessage(shown, qso.tx);
  return (
    <div className="message-list">
      <h4>
        Messages <small>· click to select, double-click to transmit</small>
      </h4>
      <ol>
        {shown.map((text, i) => (
          <li
            key={i}
            tabIndex={text ? 0 : -1}
            className={i === current ? "current" : text ? undefined : "empty"}
            title={text ? "Click to select this message. Double-click to transmit it in the next slot." : undefined}
            onClick={() => text && actions.sendMessage(i, text, false)}
            onDoubleClick={() => text && actions.sendMessage(i, text, true)}
            onKeyDown={(e) => e.key === "Enter" && text && actions.sendMessage(i, text, true)}
          >
            <span className="n">{i + 1}</span>
            <span className="text">{text}</span>
            {i === current && <span className="badge">{armed ? "next" : "selected"}</span>}
          </li>
        ))}
      </ol>
    </div>
  );
}

function RigLine() {
  const { actions, kind } = usePage();
  const rig = useApp((s) => s.rig);
  const ptt = useApp((s) => s.settings.radio.ptt);
  const txState = useApp((s) => s.tx?.state ?? null);
  const tuning = useApp((s) => isTuning(s.tx));
  if (kind.demo) {
    return (
      <p className="rig-line note">
        Rehearsal mode. The browser demo cannot transmit. The sequencer runs against what you decode so you can test your QSO settings safely.
      </p>
    );
  }
  const text = rig?.connected
    ? rig.online
      ? `${(rig.freq_hz / 1e6).toFixed(4)} MHz ${rig.mode}`
      : `rig offline: ${rig.detail}`
    : ptt === "cat"
      ? "rig not connected"
      : "audio only (VOX)";
  return (
    <p className="rig-line" data-testid="rig-line">
      {text}
      {txState === "waiting" && <span className="badge">TX next slot</span>}
      {txState === "tx" && <span className="badge on-air">on air</span>}
      <button type="button" onClick={() => actions.tune()}>
        {tuning ? "Stop tune" : "Tune"}
      </button>
    </p>
  );
}

function FreqField({ label, value, onChange }: { label: string; value: number; onChange: (hz: number) => void }) {
  return (
    <label className="hz-field">
      {label}
      <input
        type="number"
        min={100}
        max={3500}
        step={1}
        value={value}
        onChange={(e) => {
          const n = Number(e.target.value);
          if (Number.isInteger(n) && n >= 100 && n <= 3500) onChange(n);
        }}
      />
    </label>
  );
}

function LogBox() {
  const { actions, store } = usePage();
  const qso = useApp((s) => s.qso);
  const selected = useApp((s) => s.selectedCall);
  const heard = useApp((s) => s.heard);
  const [sent, setSent] = useState("");
  const [rcvd, setRcvd] = useState("");
  const dx = qso.dx ?? selected;
  const log = () => {
    if (!dx) return;
    const grid = (qso.dx === dx ? qso.dxGrid : null) ?? heard[dx]?.grid ?? "";
    const text = (typed: string, n: number | null) => typed.trim() || (n !== null ? String(n) : "");
    const now = nowMs(store.get());
    const started = qso.dx === dx ? qso.startedMs : null;
    void actions.logQso({ call: dx, grid, rstSent: text(sent, qso.sent), rstRcvd: text(rcvd, qso.rcvd), timeMs: started ?? now, endMs: now });
    setSent("");
    setRcvd("");
    actions.setArmed(false);
  };
  return (
    <div className="log-box">
      <h4>Log QSO</h4>
      <input placeholder="RST sent" aria-label="RST sent" value={sent} onChange={(e) => setSent(e.target.value)} />
      <input placeholder="RST rcvd" aria-label="RST rcvd" value={rcvd} onChange={(e) => setRcvd(e.target.value)} />
      <button type="button" disabled={!dx} onClick={log}>
        Log
      </button>
    </div>
  );
}

export function QsoPanel() {
  const { actions } = usePage();
  const qso = useApp((s) => s.qso);
  const settings = useApp((s) => s.settings);
  const udp = useApp((s) => s.sourceMode === "udp");
  const peer = useApp((s) => s.udp);
  const q = settings.qso;
  const changeQso = (fn: (d: typeof q) => void) => actions.changeSettings((d) => fn(d.qso));
  const client = peerName(peer, "JTDX");
  return (
    <section className="qso-panel" aria-label="QSO" data-testid="qso-panel">
      <header>
        <h3>{udp ? `QSO · ${client}` : "QSO"}</h3>
        <label title="Start a call with message 2 (the report) instead of message 1 (the grid)">
          <input type="checkbox" checked={q.skip_tx1} onChange={(e) => changeQso((d) => void (d.skip_tx1 = e.target.checked))} />
          Skip TX 1
        </label>
        <span className="phase" data-tone={PHASE_TONES[qso.phase]}>
          {PHASE_LABELS[qso.phase]}
        </span>
        {qso.tries > 0 && (
          <span className="badge">
            try {qso.tries}/{q.max_tries}
          </span>
        )}
      </header>
      <ContestBanner />
      {udp ? (
        <div className="udp-note">
          <b>{peer.status ? client : "Waiting for JTDX / WSJT-X / MSHV"}</b>
          <p>
            Transmitting is done by that program. Double-click a station here (or in the roster, waterfall or map) and it is told to call it, exactly as if you had
            double-clicked in its own window.
          </p>
        </div>
      ) : (
        <>
          <MessageList />
          <label className="drive" title={DRIVE_TITLE}>
            <span>{settings.radio.tx_level}%</span>
            <input
              type="range"
              min={0}
              max={100}
              step={1}
              value={settings.radio.tx_level}
              aria-label="Drive"
              onChange={(e) => actions.changeSettings((d) => void (d.radio.tx_level = Number(e.target.value)))}
            />
            <span>Drive</span>
          </label>
          <div className="tx-slot" role="group" aria-label="Tx slot">
            Tx slot
            {PARITY_CHIPS.map(([value, label, title]) => (
              <button key={value} type="button" title={title} aria-pressed={q.tx_parity === value} onClick={() => changeQso((d) => void (d.tx_parity = value))}>
                {label}
              </button>
            ))}
          </div>
          <RigLine />
          <div className="hz-row">
            <FreqField label="Rx Hz" value={settings.rx_freq} onChange={(hz) => actions.setRxFreq(hz)} />
            <FreqField label="Tx Hz" value={settings.tx_freq} onChange={(hz) => actions.setTxFreq(hz)} />
            <button type="button" className="link" title="Find a quiet 50 Hz gap in the recent waterfall" onClick={() => actions.findClearFrequency()}>
              find clear
            </button>
          </div>
          <label className="switch" title="Answer with the next message automatically">
            <input type="checkbox" checked={q.auto_seq} onChange={(e) => changeQso((d) => void (d.auto_seq = e.target.checked))} />
            Auto-sequence
          </label>
          <label className="switch" title="Do not follow the Rx frequency">
            <input type="checkbox" checked={q.hold_tx_freq} onChange={(e) => changeQso((d) => void (d.hold_tx_freq = e.target.checked))} />
            Hold Tx frequency
          </label>
        </>
      )}
      <LogBox />
    </section>
  );
}
