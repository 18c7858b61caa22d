// The call search: who a station is, where, whether it is in the log and worth working now,
// whether it is heard or spotted, with the operator's own notes on it.
import { useEffect, useRef, useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { useNow } from "../../frame/useNow";
import type { QsoDto } from "../log/commands";
import { clublogPage, hamqthPage, pskMapPage, qrzPage } from "./links";
import { lookupsOn } from "./lookup";
import {
  ageOf,
  assess,
  distanceText,
  phaseAt,
  runSearch,
  searchCall,
  SEARCH_BANDS,
  theirTime,
  utcText,
  withRecent,
  type Assessment,
  type SearchResult,
} from "./callSearch";
import { readNotes, readRecent, writeNote, writeRecent } from "./storage";
import "./lookup.css";

const CONTACT_ROWS = 40;

function usePicture() {
  const settings = useApp((s) => s.settings);
  const worked = useApp((s) => s.worked);
  const dxccBands = useApp((s) => s.dxccBands);
  const workedGrids = useApp((s) => s.workedGrids);
  const confirmed = useApp((s) => s.confirmed);
  const heard = useApp((s) => s.heard);
  const spots = useApp((s) => s.clusterSpots);
  const now = useNow(15_000);
  return {
    ownGrid: settings.station.grid,
    band: settings.band.name,
    units: settings.display.units,
    worked,
    dxccBands,
    workedGrids,
    confirmed,
    heard,
    spots,
    wanted: settings.alerts.wanted,
    now,
  };
}

function StationCard({ r, a, openSettings }: { r: SearchResult; a: Assessment; openSettings: () => void }) {
  const info = r.info;
  return (
    <article className="cs-card" aria-label={r.call}>
      {info?.image_url && <img className="cs-photo" src={info.image_url} alt="" width={220} height={150} />}
      <div className="cs-who">
        <h3>{info?.call ?? r.call}</h3>
        {info?.name && <div>{info.name}</div>}
        {info?.address && <div>{info.address}</div>}
        {info?.extra.map((line) => <div key={line}>{line}</div>)}
        {info && <small>From {info.source}</small>}
        {a.country && <div>{a.country}</div>}
        {a.grid && <div>Grid {a.grid}</div>}
        {a.position && (
          <div>
            {a.position.lat.toFixed(3)}, {a.position.lon.toFixed(3)}
          </div>
        )}
        {!info && r.note && (
          <p className="cs-note">
            {r.note}{" "}
            {r.note.startsWith("Switch on a lookup") && (
              <button type="button" onClick={openSettings}>
                Open settings
              </button>
            )}
          </p>
        )}
        <div className="cs-badges">
          {a.badges.map((b) => (
            <span key={b} className="cs-badge">
              {b}
            </span>
          ))}
        </div>
      </div>
    </article>
  );
}

function Bands({ r, a, band }: { r: SearchResult; a: Assessment; band: string }) {
  const mine = new Set(r.contacts.map((q) => q.band));
  const theirs = new Set(a.entityBands);
  const open = SEARCH_BANDS.filter((b) => !theirs.has(b));
  const cell = (on: boolean) => (on ? "✓" : "·");
  return (
    <section className="cs-section">
      <h4>Bands</h4>
      <table className="cs-bands">
        <thead>
          <tr>
            <th />
            {SEARCH_BANDS.map((b) => (
              <th key={b} className={b === band ? "cs-current" : undefined}>
                {b.replace("m", "")}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          <tr>
            <th>This station</th>
            {SEARCH_BANDS.map((b) => (
              <td key={b}>{cell(mine.has(b))}</td>
            ))}
          </tr>
          <tr>
            <th>{r.entity ? "Their country" : "Country"}</th>
            {SEARCH_BANDS.map((b) => (
              <td key={b}>{cell(theirs.has(b))}</td>
            ))}
          </tr>
        </tbody>
      </table>
      <small>
        Ticks are bands you have a contact on; the highlighted band is the one you are on now.
        {theirs.size > 0 && open.length > 0 && ` ${a.country} is still open on ${open.join(", ")}.`}
      </small>
    </section>
  );
}

function Where({ a, ownGrid, units, now }: { a: Assessment; ownGrid: string; units: string; now: number }) {
  const theirPhase = a.position ? phaseAt(a.position, now) : null;
  const ownPhase = a.ownPosition ? phaseAt(a.ownPosition, now) : null;
  const split = theirPhase && ownPhase && (theirPhase === "daylight") !== (ownPhase === "daylight");
  return (
    <section className="cs-section">
      <h4>Where they are</h4>
      {a.distanceKm !== null && a.bearing !== null ? (
        <>
          <div>
            {distanceText(a.distanceKm, units)} short path, bearing {a.bearing}°
          </div>
          <div>
            Long path: {distanceText(40008 - a.distanceKm, units)}, bearing {(a.bearing + 180) % 360}°
          </div>
        </>
      ) : (
        <div>{ownGrid.trim() ? "No grid known for this station yet, so no distance." : "Set your grid in Settings, Station to see distance and bearing."}</div>
      )}
      {a.position && theirPhase && (
        <>
          <div>Their time (approx.): {theirTime(a.position.lon, now)}</div>
          <div>At their end: {theirPhase}</div>
        </>
      )}
      {ownPhase && <div>At your end: {ownPhase}</div>}
      {split && <div>One end is in daylight and the other is not: lower bands usually open better than higher ones.</div>}
    </section>
  );
}

function RightNow({ a, band, now }: { a: Assessment; band: string; now: number }) {
  const h = a.heard;
  return (
    <section className="cs-section">
      <h4>Right now</h4>
      {h ? (
        <div className="cs-good">
          Heard this session: {h.snr} dB at {Math.round(h.freq)} Hz{h.cq ? ", calling CQ" : ""}
          {h.count > 1 ? `, ${h.count} times` : ""}, last {ageOf(now - h.slot_ms)}.
        </div>
      ) : (
        <div>Not heard this session on {band}.</div>
      )}
      {a.spots.length > 0 ? (
        <>
          <h5>DX cluster</h5>
          {a.spots.map((s) => (
            <div key={s.seq}>
              {s.freq_khz.toFixed(1)} kHz · by {s.spotter} · {ageOf(now - s.got_ms)}
              {s.comment ? ` · ${s.comment}` : ""}
            </div>
          ))}
        </>
      ) : (
        <div>Not on the DX cluster spots received so far.</div>
      )}
      {a.wantedMatch && <div className="cs-good">On your Wanted list ({a.wantedMatch}).</div>}
    </section>
  );
}

function InYourLog({ r, a, worked, now }: { r: SearchResult; a: Assessment; worked: Readonly<Record<string, number>>; now: number }) {
  const c = r.contacts;
  if (c.length === 0) {
    const last = worked[r.call] ?? worked[r.base];
    return (
      <section className="cs-section">
        <h4>In your log</h4>
        <div>
          {a.workedBefore && last !== undefined
            ? `Worked before (last ${ageOf(now - last)}); the individual contacts could not be listed.`
            : a.logEmpty
              ? "Nothing in the log yet."
              : "Not worked before."}
        </div>
      </section>
    );
  }
  const distinct = (f: (q: QsoDto) => string) => [...new Set(c.map(f).filter((v) => v !== ""))].join(", ") || "-";
  const oldest = c[c.length - 1];
  return (
    <section className="cs-section">
      <h4>In your log</h4>
      <div>
        Worked {c.length} {c.length === 1 ? "time" : "times"}. First {utcText(oldest.time_ms)} UTC, last {utcText(c[0].time_ms)} UTC ({ageOf(now - c[0].time_ms)}).
      </div>
      <div>
        Bands: {distinct((q) => q.band)} · Modes: {distinct((q) => q.mode)}
      </div>
      {a.confirmedBands && <div className="cs-good">Confirmed on {a.confirmedBands.join(", ")}</div>}
      <table className="cs-contacts">
        <thead>
          <tr>
            <th>UTC</th>
            <th>Band</th>
            <th>Mode</th>
            <th>Report sent / received</th>
          </tr>
        </thead>
        <tbody>
          {c.slice(0, CONTACT_ROWS).map((q) => (
            <tr key={`${q.id}-${q.time_ms}`}>
              <td>{utcText(q.time_ms)}</td>
              <td>{q.band}</td>
              <td>{q.mode}</td>
              <td>
                {q.rst_sent || "-"} / {q.rst_rcvd || "-"}
                {q.comment ? ` · ${q.comment}` : ""}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {c.length > CONTACT_ROWS && <small>Showing the latest 40 of {c.length}. The Log screen has them all.</small>}
    </section>
  );
}

export function CallSearchView() {
  const { bridge, actions } = usePage();
  const services = useApp((s) => s.settings.services);
  const wanted = useApp((s) => s.settings.alerts.wanted);
  const picture = usePicture();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<SearchResult | null>(null);
  const [recent, setRecent] = useState(readRecent);
  const [notes, setNotes] = useState(readNotes);
  const seq = useRef(0);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const assessment = result ? assess(result, picture) : null;

  const search = async (raw: string) => {
    const call = searchCall(raw);
    if (call === "") return;
    const mine = ++seq.current;
    const nextRecent = withRecent(recent, call);
    setRecent(nextRecent);
    writeRecent(nextRecent);
    setText(call);
    setBusy(true);
    try {
      const found = await runSearch(call, {
        lookupsOn: lookupsOn(services),
        lookup: actions.lookupCallsign,
        qsoList: (base) => bridge.qsoList(base, 500, 0, "time_ms", true).then((page) => page.rows),
      });
      if (mine === seq.current) setResult(found);
    } finally {
      if (mine === seq.current) setBusy(false);
    }
  };

  const open = (url: string) => void bridge.openLink(url).catch(() => undefined);
  const toOperate = () => actions.setView("operate");
  const isWanted = result !== null && wanted.some((w) => w.trim().toUpperCase() === result.call);
  const toggleWanted = (call: string) =>
    actions.changeSettings((d) => {
      if (isWanted) d.alerts.wanted = d.alerts.wanted.filter((w) => w.trim().toUpperCase() !== call);
      else d.alerts.wanted = [...d.alerts.wanted, call];
    });

  return (
    <section className="call-search" data-view="lookup" aria-label="Call search">
      <form
        className="cs-form"
        onSubmit={(e) => {
          e.preventDefault();
          void search(text);
        }}
      >
        <input
          ref={input}
          aria-label="Callsign"
          value={text}
          placeholder="Callsign, e.g. G4ABC"
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => setText(e.target.value.toUpperCase())}
        />
        <button type="submit" disabled={busy || text.trim() === ""}>
          {busy ? "Looking…" : "Search"}
        </button>
      </form>
      {recent.length > 0 && (
        <div className="cs-recent" aria-label="Recent">
          Recent{" "}
          {recent.map((c) => (
            <button key={c} type="button" className="cs-chip" title={notes[c]} onClick={() => void search(c)}>
              {c}
              {notes[c] ? " ✎" : ""}
            </button>
          ))}
        </div>
      )}
      {!result || !assessment ? (
        <p className="cs-hint">
          Type any callsign and press Enter to see who it is, where it is, whether you have worked it and whether it is worth working.
        </p>
      ) : (
        <div className="cs-result">
          <StationCard r={result} a={assessment} openSettings={() => actions.openSettings("services")} />
          <p className="cs-verdict" data-tone={assessment.verdict.tone}>
            {assessment.verdict.text}
          </p>
          <div className="cs-actions">
            <button
              type="button"
              onClick={() => {
                actions.callStation(result.call, assessment.grid ?? null);
                toOperate();
              }}
            >
              Call them
            </button>
            <button
              type="button"
              onClick={() => {
                actions.selectCall(result.call);
                toOperate();
              }}
            >
              Select on the operating screen
            </button>
            <button type="button" onClick={() => toggleWanted(result.call)}>
              {isWanted ? "Remove from Wanted list" : "Add to Wanted list"}
            </button>
            <button type="button" onClick={() => open(qrzPage(result.call))}>
              QRZ.com
            </button>
            {result.info?.source === "WYRlog" && result.info.page && (
              <button type="button" onClick={() => open(result.info!.page)}>
                WYRlog
              </button>
            )}
            <button type="button" onClick={() => open(hamqthPage(result.call))}>
              HamQTH
            </button>
            <button type="button" onClick={() => open(clublogPage(result.call))}>
              Club Log
            </button>
            <button type="button" onClick={() => open(pskMapPage(result.call))}>
              PSK Reporter
            </button>
          </div>
          <Bands r={result} a={assessment} band={picture.band} />
          <Where a={assessment} ownGrid={picture.ownGrid} units={picture.units} now={picture.now} />
          <RightNow a={assessment} band={picture.band} now={picture.now} />
          <section className="cs-section">
            <h4>Your notes</h4>
            <textarea
              aria-label="Your notes"
              value={notes[result.call] ?? ""}
              placeholder="Anything to remember about this station (kept on this PC)"
              onChange={(e) => setNotes(writeNote(result.call, e.target.value))}
            />
          </section>
          <InYourLog r={result} a={assessment} worked={picture.worked} now={picture.now} />
        </div>
      )}
    </section>
  );
}
