// The WYR-Link page: start and stop, calling, the stations heard, the link's options and bands on
// the left; the conversation, chat and pictures on the right.
import { useEffect, useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { useStore } from "../../app/store";
import { CALLING_FREQUENCIES, CALLING_LIST, bandNote, callingOnDial, mhz } from "./calling";
import { LinkConversation } from "./LinkConversation";
import { ID_MINUTES, LEVELS, beaconHzFromText, callsignReady, maxLevelOf } from "./linkOptions";
import type { LinkSession } from "./linkSession";
import { canCall, connected, dB, qualityChip, speedChip, stateLine } from "./linkState";
import { linkSessionFor } from "./sessionForPage";
import "./link.css";

const CALL_MAX = 12;

function TopBar({ session }: { session: LinkSession }) {
  const s = useStore(session.state, (x) => x);
  const call = useApp((a) => a.settings.station.call);
  const ready = callsignReady(call);
  const line = stateLine(s);
  const status = s.running ? s.status : null;
  const isConnected = connected(status);
  return (
    <div className="link-top">
      {s.running ? (
        <button type="button" className="link-start" title="Stop WYR-Link and give the sound card and the rig back" onClick={() => void session.stop()}>
          Stop WYR-Link
        </button>
      ) : (
        <button
          type="button"
          className="link-start"
          disabled={s.starting || !ready}
          title={ready ? "Stop the FT8/FT4 decoder and start WYR-Link" : "Enter your callsign in Settings first"}
          onClick={() => void session.start()}
        >
          {s.starting ? "Starting…" : "Start WYR-Link"}
        </button>
      )}
      <b className="link-state" data-tone={line.tone} data-testid="link-state">
        {line.text}
      </b>
      {status && (
        <>
          <span className="pill" data-tone={isConnected ? "ok" : undefined} data-testid="link-speed">
            {speedChip(status)}
          </span>
          {isConnected && <span className="pill">{qualityChip(status)}</span>}
          <span className={s.txOn ? "pill link-tx on" : "pill link-tx"} data-testid="link-tx">
            {s.txOn ? "TRANSMITTING" : "Receive"}
          </span>
        </>
      )}
      <span className="link-top-end">
        {s.running && isConnected && (
          <button type="button" onClick={() => session.disconnect()}>
            Disconnect
          </button>
        )}
        {s.running && (
          <button type="button" className="link-halt" title="Stop transmitting at once and drop the link" onClick={() => session.haltTx()}>
            Halt TX
          </button>
        )}
      </span>
    </div>
  );
}

function MakeContact({ session, target, setTarget }: { session: LinkSession; target: string; setTarget(v: string): void }) {
  const running = useStore(session.state, (x) => x.running);
  const status = useStore(session.state, (x) => x.status);
  const cq = useStore(session.state, (x) => x.cq);
  const may = running && canCall(status);
  return (
    <section className="link-box" aria-label="Make contact">
      <h3>Make contact</h3>
      <button type="button" disabled={!may} onClick={() => session.cq()}>
        {cq ? "Stop CQ" : "Call CQ"}
      </button>
      <span className="link-row">
        <input
          type="text"
          aria-label="Callsign to call"
          placeholder="Callsign"
          value={target}
          maxLength={CALL_MAX}
          spellCheck={false}
          onChange={(e) => setTarget(e.target.value.toUpperCase().slice(0, CALL_MAX))}
        />
        <button type="button" disabled={!may || target.trim() === ""} onClick={() => session.call(target)}>
          Call
        </button>
      </span>
      <small>CQ goes out in the even 15 s slots, calls in the odd ones. A call takes about a minute to set up.</small>
    </section>
  );
}

function Heard({ session, pick }: { session: LinkSession; pick(call: string): void }) {
  const heard = useStore(session.state, (x) => x.heard);
  return (
    <section className="link-box" aria-label="Stations heard calling CQ">
      <h3>Stations heard calling CQ</h3>
      {heard.length === 0 ? (
        <p className="link-dim">None yet.</p>
      ) : (
        <ul className="link-heard">
          {heard.map((h) => (
            <li key={h.call}>
              <button type="button" className="link-call" title="Use this callsign" onClick={() => pick(h.call)}>
                {h.call}
              </button>
              <span className="link-dim">
                {h.locator} · {dB(h.snr)} dB
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function LinkSettings({ session }: { session: LinkSession }) {
  const { actions } = usePage();
  const options = useStore(session.options, (x) => x);
  const running = useStore(session.state, (x) => x.running);
  const [tone, setTone] = useState(String(options.beacon_hz));
  useEffect(() => setTone(String(options.beacon_hz)), [options.beacon_hz]);
  const commitTone = () => {
    const hz = beaconHzFromText(tone);
    setTone(String(hz));
    session.setOptions({ beacon_hz: hz });
  };
  return (
    <section className="link-box" aria-label="Link settings">
      <h3>Settings</h3>
      <label className="link-field">
        Fastest speed
        <select value={maxLevelOf(options)} disabled={running} onChange={(e) => session.setOptions({ max_level: Number(e.target.value) })}>
          {LEVELS.map((l) => (
            <option key={l} value={l}>
              L{l}
            </option>
          ))}
        </select>
      </label>
      <label className="link-field">
        Fixed speed
        <select value={Math.min(5, Math.max(0, options.lock_level))} disabled={running} onChange={(e) => session.setOptions({ lock_level: Number(e.target.value) })}>
          <option value={0}>Automatic</option>
          {LEVELS.map((l) => (
            <option key={l} value={l}>
              L{l}
            </option>
          ))}
        </select>
      </label>
      <label className="link-field">
        CQ tone (Hz)
        <input
          type="number"
          min={500}
          max={2500}
          step={50}
          value={tone}
          disabled={running}
          onChange={(e) => setTone(e.target.value)}
          onBlur={commitTone}
          onKeyDown={(e) => e.key === "Enter" && commitTone()}
        />
      </label>
      <label className="link-field">
        Calling frequency
        <select
          value=""
          onChange={(e) => {
            const c = CALLING_FREQUENCIES.find((f) => f.band === e.target.value);
            if (c) actions.setBand(c.band, c.khz);
          }}
        >
          <option value="">Set the radio…</option>
          {CALLING_FREQUENCIES.map((c) => (
            <option key={c.band} value={c.band}>
              {`${c.band}  ${mhz(c.khz)} MHz`}
            </option>
          ))}
        </select>
      </label>
      <label className="link-field">
        Identify every
        <select value={options.id_minutes} disabled={running} onChange={(e) => session.setOptions({ id_minutes: Number(e.target.value) })}>
          {!(ID_MINUTES as readonly number[]).includes(options.id_minutes) && <option value={options.id_minutes}>{options.id_minutes} min</option>}
          {ID_MINUTES.map((m) => (
            <option key={m} value={m}>
              {m} min
            </option>
          ))}
        </select>
      </label>
      <label className="link-check">
        <input type="checkbox" checked={options.accept_calls} onChange={(e) => session.setOptions({ accept_calls: e.target.checked })} />
        Answer calls
      </label>
      <small>
        Callsign is sent when connecting, at least every 10 minutes and when closing. The calling frequencies in the list are proposals (USB dial;
        the signal is about 2 kHz wide above it): check them against your band plan and licence. Stations need to be on the same one to find each
        other.
      </small>
    </section>
  );
}

function Bands({ session }: { session: LinkSession }) {
  const { actions } = usePage();
  const dial = useApp((a) => a.settings.band.dial_khz);
  const setDataMode = useApp((a) => a.settings.radio.set_data_mode);
  const txOn = useStore(session.state, (x) => x.txOn);
  const on = callingOnDial(dial);
  return (
    <section className="link-box" aria-label="Band">
      <h3>Band</h3>
      <div className="link-bands">
        {CALLING_FREQUENCIES.map((c) => (
          <button
            key={c.band}
            type="button"
            aria-pressed={on?.band === c.band}
            disabled={txOn}
            title={`Tune the radio to ${mhz(c.khz)} MHz (USB dial)`}
            onClick={() => actions.setBand(c.band, c.khz)}
          >
            {c.band}
          </button>
        ))}
      </div>
      <small>{bandNote(dial, setDataMode)}</small>
      <small>{CALLING_LIST}</small>
    </section>
  );
}

export function LinkView() {
  const page = usePage();
  const session = linkSessionFor(page);
  const error = useStore(session.state, (x) => x.error);
  const call = useApp((a) => a.settings.station.call);
  const [target, setTarget] = useState("");
  // Leaving the page gives the sound card and the rig back.
  useEffect(() => () => void session.leave(), [session]);
  return (
    <section className="link-view" data-view="link" aria-label="WYR-Link">
      <TopBar session={session} />
      {!callsignReady(call) && <p className="link-warn">Enter your callsign and locator in Settings, Station, before starting.</p>}
      {error !== null && (
        <div className="link-error" role="alert">
          <span>{error}</span>
          <button type="button" onClick={() => session.clearError()}>
            OK
          </button>
        </div>
      )}
      <div className="link-body">
        <div className="link-left">
          <MakeContact session={session} target={target} setTarget={setTarget} />
          <Heard session={session} pick={setTarget} />
          <LinkSettings session={session} />
          <Bands session={session} />
        </div>
        <LinkConversation session={session} />
      </div>
      {page.bridge.demo && <p className="link-dim">The browser demo cannot run WYR-Link (it needs the sound card and the rig).</p>}
    </section>
  );
}
