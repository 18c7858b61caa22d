// The remote page a browser on the home network shows: the PIN form, then a compact operating
// page built from the state the PC sends.
import { useState, type FormEvent } from "react";
import { Toasts } from "../../frame/Overlays";
import { useApp, usePage } from "../../frame/pageContext";
import { BandActivity } from "../operate/DecodeTables";
import { WaterfallView } from "../operate/WaterfallView";
import { StationsHeard } from "../roster/StationsHeard";
import { BAND_NAMES, bandDialKhz, bandRow } from "../transmit/bandPlan";
import { SequencePanel } from "../transmit/SequencePanel";
import { remoteClient } from "./remoteClient";
import { stateWord, stationLines } from "./remoteView";
import "./remote.css";

const WATERFALL_H = 230;
const TABS = ["Activity", "Sequence", "Stations"] as const;

function LoginForm() {
  const [pin, setPin] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError("");
    const failure = await remoteClient().login(pin);
    setBusy(false);
    if (failure !== null) setError(failure);
  };
  return (
    <form className="remote-login" onSubmit={(e) => void submit(e)}>
      <h1>WYR Decoder</h1>
      <p>Enter the PIN set in Settings, Remote screen, on the PC.</p>
      <input
        type="password"
        inputMode="numeric"
        placeholder="PIN"
        aria-label="PIN"
        autoFocus
        autoComplete="off"
        value={pin}
        onChange={(e) => setPin(e.target.value)}
      />
      {error !== "" && (
        <p className="remote-error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" disabled={busy || pin.trim().length < 4}>
        {busy ? "Checking…" : "Connect"}
      </button>
    </form>
  );
}

function TopCard() {
  const { actions } = usePage();
  const settings = useApp((s) => s.settings);
  const onAir = useApp((s) => s.tx?.state === "tx");
  const armed = useApp((s) => s.armed);
  const receiving = useApp((s) => s.rx.running);
  const link = useApp((s) => s.remoteLink);
  const word = stateWord({ transmitting: onAir, armed, receiving });
  const chooseBand = (band: string) => {
    const dial = bandDialKhz(settings, band, settings.mode, false, {}) ?? bandRow(band)?.ft8;
    if (dial !== undefined) actions.setBand(band, dial);
  };
  return (
    <header className="remote-card remote-top">
      <b className="remote-call">{settings.station.call.trim().toUpperCase() || "No callsign"}</b>
      <span className="remote-dial" data-testid="remote-dial">
        {(settings.band.dial_khz / 1000).toFixed(3)} MHz
      </span>
      <select aria-label="Band" value={settings.band.name} onChange={(e) => chooseBand(e.target.value)}>
        {!BAND_NAMES.includes(settings.band.name) && <option value={settings.band.name}>{settings.band.name}</option>}
        {BAND_NAMES.map((b) => (
          <option key={b} value={b}>
            {b}
          </option>
        ))}
      </select>
      <span className="remote-modes" role="group" aria-label="Mode">
        {(["FT8", "FT4"] as const).map((m) => (
          <button key={m} type="button" className="chip" aria-pressed={settings.mode === m} onClick={() => actions.setMode(m)}>
            {m}
          </button>
        ))}
      </span>
      <span className="remote-state" data-tone={word.tone} data-testid="remote-state">
        {word.text}
      </span>
      <span className="remote-link" data-link={link === "lost" ? "lost" : "ok"} title={link === "lost" ? "The link to the PC is lost" : "Linked to the PC"}>
        <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
          <circle cx="7" cy="7" r="6" fill="currentColor" />
        </svg>
      </span>
    </header>
  );
}

function BottomCard() {
  const { actions } = usePage();
  const selected = useApp((s) => s.selectedCall);
  const qso = useApp((s) => s.qso);
  const heard = useApp((s) => s.heard);
  const grid = selected !== null ? (heard[selected]?.grid ?? null) : null;
  const lines = stationLines({ selected, dx: qso.dx, phase: qso.phase, grid });
  return (
    <footer className="remote-card remote-bottom">
      <div className="remote-who">
        <b data-testid="remote-who">{lines.who}</b>
        <small>{lines.what}</small>
      </div>
      <span className="remote-buttons">
        <button type="button" disabled={selected === null} onClick={() => selected !== null && actions.callStation(selected, grid)}>
          Call
        </button>
        <button type="button" onClick={() => actions.callCq()}>
          CQ
        </button>
        <button type="button" className="halt" onClick={() => actions.haltTx()}>
          Halt
        </button>
      </span>
    </footer>
  );
}

function RemoteScreen() {
  const ready = useApp((s) => s.ready);
  const link = useApp((s) => s.remoteLink);
  const [tab, setTab] = useState<(typeof TABS)[number]>("Activity");
  if (!ready) {
    return <p className="remote-wait">{link === "lost" ? "Cannot reach the PC. Is the program running?" : "Connecting to the PC…"}</p>;
  }
  return (
    <>
      <TopCard />
      <WaterfallView height={WATERFALL_H} />
      <nav className="remote-tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
      </nav>
      <div className="remote-tab">
        {tab === "Activity" && <BandActivity />}
        {tab === "Sequence" && <SequencePanel />}
        {tab === "Stations" && <StationsHeard />}
      </div>
      <BottomCard />
    </>
  );
}

export function RemotePage() {
  const signedIn = useApp((s) => s.remoteSignedIn);
  return (
    <main className="remote-page">
      {signedIn ? <RemoteScreen /> : <LoginForm />}
      <Toasts />
    </main>
  );
}
