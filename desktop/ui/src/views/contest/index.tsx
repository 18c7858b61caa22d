// The contest window: choosing and starting a contest, the running log's clock, score and rate,
// the entry form and the log table, earlier logs and their exports.
import { useEffect, useMemo, useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { useNow } from "../../frame/useNow";
import { dxccOf } from "../log/dxcc/dxcc";
import { formatDistance, gridBearing, gridDistanceKm } from "../log/locator";
import { parseMessage } from "../operate/parseMessage";
import { CONTEST_DEFINITIONS, CONTEST_IDS } from "../transmit/contestDefinitions";
import { bandAdvice, durationClock, isDlCall, lastTime, liveStats, readUtcMinute } from "./liveStats";
import { ContestBandRow } from "../transmit/BandButtons";
import {
  contestScore,
  contestTimes,
  cqTag,
  cqTagOn,
  cqTagText,
  exchangeGrid,
  FD_SECTIONS,
  isDupe,
  RU_STATES_OFFERED,
  runningContest,
  sentExchange,
  utcDate,
  validateContest,
  type ContestLog,
} from "./rules";
import { WorkedMap } from "./WorkedMap";
import "./contest.css";

const hhmm = (ms: number) => new Date(ms).toISOString().slice(11, 16);
const grouped = (n: number) => n.toLocaleString();

function Tile({ label, value, note, tone }: { label: string; value: string; note?: string; tone?: string }) {
  return (
    <div className="contest-tile" data-tone={tone} aria-label={label}>
      <small>{label}</small>
      <b>{value}</b>
      {note && <span>{note}</span>}
    </div>
  );
}

function ExchangeFields() {
  const { actions } = usePage();
  const contest = useApp((s) => s.settings.contest);
  const set = (exch: Parameters<typeof actions.setContestSettings>[0]) => actions.setContestSettings(exch);
  switch (contest.type) {
    case "field_day":
      return (
        <div className="contest-fields">
          <label>
            Class <small>Transmitters 1-32 and a letter A-F, for example 3A.</small>
            <input value={contest.exch.fd_class} placeholder="1A" onChange={(e) => set({ exch: { fd_class: e.target.value.toUpperCase() } })} />
          </label>
          <label>
            Section
            <select value={contest.exch.fd_section} onChange={(e) => set({ exch: { fd_section: e.target.value } })}>
              <option value="">Choose…</option>
              {FD_SECTIONS.map((s) => (
                <option key={s}>{s}</option>
              ))}
            </select>
          </label>
        </div>
      );
    case "rtty_ru":
      return (
        <label>
          State / province <small>Outside the US and Canada leave this on serial number; the serial then counts up automatically.</small>
          <select value={contest.exch.ru_state} onChange={(e) => set({ exch: { ru_state: e.target.value } })}>
            <option value="">Send a serial number</option>
            {RU_STATES_OFFERED.map((s) => (
              <option key={s}>{s}</option>
            ))}
          </select>
        </label>
      );
    case "eu_vhf":
      return (
        <div className="contest-fields">
          <label>
            6-character locator <small>For example IO85TK. Sent with every exchange.</small>
            <input value={contest.exch.grid6} placeholder="IO85TK" onChange={(e) => set({ exch: { grid6: e.target.value.toUpperCase() } })} />
          </label>
          <label>
            Serial digits
            <select value={contest.exch.serial_digits} onChange={(e) => set({ exch: { serial_digits: Number(e.target.value) } })}>
              <option value={3}>3</option>
              <option value={4}>4</option>
            </select>
          </label>
        </div>
      );
    case "darc_ft4":
      return (
        <p className="contest-note">
          Normal FT4 messages are sent, so your 4-character grid (Settings &gt; Station) goes out in the first message and the signal reports follow. Operation in Fox
          mode is not allowed.
        </p>
      );
    case "none":
      return null;
    default:
      return <p className="contest-note">The exchange is your 4-character grid from Settings &gt; Station.</p>;
  }
}

function CqTagPanel() {
  const { actions } = usePage();
  const contest = useApp((s) => s.settings.contest);
  const station = useApp((s) => s.settings.station);
  const id = contest.type;
  if (id === "none") return null;
  const on = cqTagOn(contest, id);
  const tag = cqTag(contest, id);
  const grid4 = station.grid.trim().slice(0, 4).toUpperCase();
  return (
    <div className="contest-cqtag">
      <label>
        <input type="checkbox" checked={on} onChange={(e) => actions.setContestSettings({ cqTag: { id, on: e.target.checked } })} /> Add the contest name after CQ
      </label>
      <input
        maxLength={4}
        disabled={!on}
        value={contest.cq_tag[id]?.text ?? ""}
        placeholder={CONTEST_DEFINITIONS[id]?.cqTag}
        title="1 to 4 letters. Empty uses the usual name for this contest."
        onChange={(e) => actions.setContestSettings({ cqTag: { id, text: e.target.value } })}
      />
      <span className="contest-preview">
        Your CQ: CQ {tag ? `${tag} ` : ""}
        {station.call.trim().toUpperCase() || "YOURCALL"}
        {grid4 ? ` ${grid4}` : ""}
        {on && tag === "" && cqTagText(contest, id) !== "" ? "  (the name must be 1 to 4 letters)" : ""}
      </span>
    </div>
  );
}

function StartForm() {
  const { actions } = usePage();
  const settings = useApp((s) => s.settings);
  const [name, setName] = useState("");
  const type = settings.contest.type;
  const problem = type === "none" ? null : validateContest(type, settings.station, settings.contest.exch);
  const label = CONTEST_DEFINITIONS[type]?.label ?? "Contest";
  return (
    <section className="contest-start">
      <h3>Start a contest</h3>
      <p className="contest-note">
        A new contest starts its own empty log. It never touches your normal log or worked-before list, and it can be exported when the contest is over.
      </p>
      <div className="contest-cards">
        {CONTEST_IDS.map((id) => (
          <button key={id} type="button" className={id === type ? "contest-card on" : "contest-card"} onClick={() => actions.setContestSettings({ type: id })}>
            <b>{CONTEST_DEFINITIONS[id].label}</b>
            <small>{CONTEST_DEFINITIONS[id].blurb}</small>
          </button>
        ))}
      </div>
      <ExchangeFields />
      {type !== "none" && (
        <label>
          Log name <small>Optional. Used for the file names.</small>
          <input value={name} placeholder={`${label} ${utcDate(Date.now())}`} onChange={(e) => setName(e.target.value)} />
        </label>
      )}
      <CqTagPanel />
      {problem && <p className="contest-warn">{problem}</p>}
      <button
        type="button"
        className="primary"
        disabled={type === "none"}
        onClick={() => {
          const before = problem;
          actions.startContest(name);
          if (before === null) setName("");
        }}
      >
        Start new contest log
      </button>
    </section>
  );
}

function ClockTiles({ log, now }: { log: ContestLog; now: number }) {
  const times = contestTimes(log);
  let left: React.ReactNode;
  if (!times) left = <Tile label="Running for" value={durationClock(now - log.startedMs)} note="set the contest times for a countdown" />;
  else if (now < times.startMs) left = <Tile label="Contest starts in" value={durationClock(times.startMs - now)} note={`${hhmm(times.startMs)} UTC`} />;
  else if (now < times.endMs)
    left = <Tile label="Time left" value={durationClock(times.endMs - now)} note={`ends ${hhmm(times.endMs)} UTC`} tone={times.endMs - now < 600_000 ? "warn" : "good"} />;
  else left = <Tile label="Contest" value="ended" note="check the upload deadline" tone="bad" />;
  const last = log.entries.at(-1)?.timeMs;
  const since = now - (last ?? log.startedMs);
  const tone = since >= 600_000 ? "bad" : since >= 240_000 ? "warn" : undefined;
  const note = since >= 600_000 ? "call CQ or hunt a multiplier" : since >= 240_000 ? "rate is dropping" : undefined;
  return (
    <div className="contest-tiles">
      {left}
      <Tile label={last === undefined ? "Since start" : "Since last QSO"} value={durationClock(since)} note={note} tone={tone} />
    </div>
  );
}

function TimesEditor() {
  const { actions } = usePage();
  const log = useApp(runningContest);
  const [open, setOpen] = useState(false);
  const [start, setStart] = useState("");
  const [end, setEnd] = useState("");
  if (!log) return null;
  const a = readUtcMinute(start);
  const b = readUtcMinute(end);
  const has = log.windowStartMs !== undefined;
  if (!open)
    return (
      <button type="button" className="link" onClick={() => setOpen(true)}>
        {has ? "change contest times" : "set contest times"}
      </button>
    );
  return (
    <div className="contest-times">
      <label>
        Start (UTC) <input value={start} placeholder="2026-11-10 19:00" onChange={(e) => setStart(e.target.value)} />
      </label>
      <label>
        End (UTC) <input value={end} placeholder="2026-11-10 20:30" onChange={(e) => setEnd(e.target.value)} />
      </label>
      <button
        type="button"
        disabled={a === null || b === null || b <= a}
        onClick={() => {
          if (a !== null && b !== null) actions.setContestWindow(a, b);
          setOpen(false);
        }}
      >
        Set
      </button>
    </div>
  );
}

function Running({ log }: { log: ContestLog }) {
  const { actions } = usePage();
  const now = useNow(1000) + useApp((s) => s.clockOffset);
  const units = useApp((s) => s.settings.display.units);
  const score = useMemo(() => contestScore(log), [log]);
  const live = liveStats(log, now);
  const peak = Math.max(3, ...live.bins);
  const started = new Date(log.startedMs).toISOString();
  const multWord = log.contest === "darc_ft4" ? "prefixes" : "multipliers";
  return (
    <section className="contest-running">
      <h3>{log.name}</h3>
      <p className="contest-note">
        started {started.slice(0, 10)} {started.slice(11, 19)} UTC · I send {sentExchange(log, log.nextSerial)}
      </p>
      <ClockTiles log={log} now={now} />
      <TimesEditor />
      <CqTagPanel />
      <h4>
        Mode and band <small>contest frequencies</small>
      </h4>
      <ContestBandRow />
      <div className="contest-tiles">
        <Tile label="QSOs" value={String(score.qsos)} />
        <Tile label="Points" value={grouped(score.points)} />
        <Tile label="Multipliers" value={String(score.mults)} />
        <Tile label="Claimed score" value={grouped(score.claimed)} />
        <Tile label="Rate (10 min)" value={`${live.rate10}/h`} />
        <Tile label="Last hour" value={String(live.lastHour)} />
        <Tile label="Last QSO" value={live.lastQsoMs === null ? "-" : `${Math.max(0, Math.round((now - live.lastQsoMs) / 60000))} min ago`} />
      </div>
      <div className="contest-rate" aria-label="QSOs per 10 minutes">
        <h4>
          QSOs per 10 minutes <small>last 90 min</small>
        </h4>
        <div className="bars">
          {live.bins.map((n, i) => (
            <div key={i} className={n === 0 ? "bar empty" : "bar"} style={{ height: `${Math.max(4, (n / peak) * 100)}%` }}>
              {n > 0 && <span>{n}</span>}
            </div>
          ))}
        </div>
        <div className="marks">
          <span>-90</span>
          <span>now</span>
        </div>
      </div>
      <div className="contest-tiles">
        <Tile label="Farthest" value={live.farthest ? formatDistance(live.farthest.km, units) : "-"} note={live.farthest ? `farthest: ${live.farthest.call}` : undefined} />
        <Tile label="Average distance" value={live.averageKm !== null ? formatDistance(live.averageKm, units) : "-"} />
      </div>
      <WorkedMap log={log} />
      <WhereTheyAre log={log} />
      <Advice log={log} now={now} />
      <div className="contest-bands">
        {score.bands.map((b) => (
          <div key={b.band} className="contest-band">
            <b>{b.band}</b> {b.qsos} QSOs · {b.points} pts · {b.mults.length} mult
            {b.mults.length > 0 && (
              <div>
                Worked {multWord}:{" "}
                {b.mults.map((m) => (
                  <span key={m} className="chip">
                    {m}
                  </span>
                ))}
              </div>
            )}
          </div>
        ))}
      </div>
      <p className="contest-note">Scores are an estimate for your own tracking. Check the current rules of the contest for the final scoring.</p>
      <div className="contest-buttons">
        <button type="button" onClick={() => void actions.exportContest(log.id, "cabrillo")}>
          Cabrillo
        </button>
        <button type="button" onClick={() => void actions.exportContest(log.id, "adif")}>
          ADIF
        </button>
        <button type="button" onClick={() => void actions.exportContest(log.id, "csv")}>
          CSV
        </button>
        <button
          type="button"
          onClick={() => void actions.ask("End contest", "End this contest? The log is kept and can still be exported.").then((yes) => yes && actions.endContest())}
        >
          End contest
        </button>
      </div>
    </section>
  );
}

function WhereTheyAre({ log }: { log: ContestLog }) {
  const darc = log.contest === "darc_ft4";
  const own = dxccOf(log.myCall);
  const countries = new Set(log.entries.map((e) => dxccOf(e.call) ?? "?"));
  const home = log.entries.filter((e) => (darc ? isDlCall(e.call) : own !== null && dxccOf(e.call) === own)).length;
  return (
    <div className="contest-where">
      <h4>{darc ? "DARC scores DL and non-DL separately" : "Where they are"}</h4>
      <div className="contest-tiles">
        <Tile label={darc ? "DL stations" : `Your country (${own ?? "?"})`} value={`${home} QSOs`} />
        <Tile label={darc ? "Non-DL stations" : "Other countries"} value={`${log.entries.length - home} QSOs`} />
        <Tile label="Different countries" value={String(log.entries.length > 0 ? countries.size : 0)} />
      </div>
    </div>
  );
}

function Advice({ log, now }: { log: ContestLog; now: number }) {
  const contests = useApp((s) => s.contests);
  const advice = bandAdvice(log, now);
  const before = lastTime(log, contests, now);
  if (!advice.best && advice.quiet.length === 0 && !before) return null;
  const diff = before ? before.now - before.then : 0;
  return (
    <div className="contest-advice">
      <h4>Band advice</h4>
      {advice.best && (
        <p>
          Best band now: {advice.best.band} ({advice.best.qsos} QSOs{advice.best.newMults > 0 ? `, ${advice.best.newMults} new mult` : ""} in the last 30 min)
        </p>
      )}
      {advice.quiet.map((q) => (
        <p key={q.band} className="contest-warn">
          {q.band} has been quiet for {q.minutes} min: worth a look.
        </p>
      ))}
      {before && (
        <p>
          At this point last time ({before.name}): {before.then} QSOs, you have {before.now}{" "}
          <span className={diff >= 0 ? "good" : "contest-warn"}>({diff >= 0 ? `+${diff}` : diff})</span>
        </p>
      )}
    </div>
  );
}

function EarlierLogs() {
  const { actions } = usePage();
  const contests = useApp((s) => s.contests);
  const running = useApp(runningContest);
  const exportDir = useApp((s) => s.settings.contest.export_dir);
  const earlier = contests.filter((c) => c !== running).sort((a, b) => b.startedMs - a.startedMs);
  return (
    <section className="contest-earlier">
      {earlier.length > 0 && <h4>Earlier contest logs</h4>}
      {earlier.map((c) => (
        <div key={c.id} className="contest-earlier-row">
          <span>
            <b>{c.name}</b> {c.entries.length} QSOs · {utcDate(c.startedMs)}
          </span>
          <button type="button" title="Export Cabrillo" onClick={() => void actions.exportContest(c.id, "cabrillo")}>
            Cabrillo
          </button>
          <button type="button" title="Export ADIF" onClick={() => void actions.exportContest(c.id, "adif")}>
            ADIF
          </button>
          <button type="button" title="Resume this contest" aria-label="Resume this contest" onClick={() => actions.resumeContest(c.id)}>
            ▶
          </button>
          <button
            type="button"
            title="Delete this log"
            aria-label="Delete this log"
            onClick={() =>
              void actions
                .ask("Delete contest log", `Delete "${c.name}" and its ${c.entries.length} QSOs? Export it first if you need it.`)
                .then((yes) => yes && actions.deleteContest(c.id))
            }
          >
            ×
          </button>
        </div>
      ))}
      <label>
        Export folder <small>Where contest files are saved. Empty = the app data folder (contests).</small>
        <input value={exportDir} placeholder="default" onChange={(e) => actions.changeSettings((d) => void (d.contest.export_dir = e.target.value))} />
      </label>
    </section>
  );
}

const EXCH_PLACEHOLDER: Record<string, string> = { field_day: "2B EMA", rtty_ru: "579 MA", eu_vhf: "590012 JO55AA", darc_ft4: "-07 JN49" };

/** The exchange heard from the call, newest decode first. */
function heardExchange(contest: string, call: string, decodes: readonly { message: string }[]): string {
  for (let i = decodes.length - 1; i >= 0; i--) {
    const p = parseMessage(decodes[i].message);
    if (p.from !== call) continue;
    if (contest === "na_vhf" || contest === "ww_digi") {
      if (p.grid) return p.grid;
    } else if (contest === "darc_ft4") {
      if (p.grid) return `${p.report !== null ? (p.report < 0 ? "-" : "+") + String(Math.abs(p.report)).padStart(2, "0") : ""} ${p.grid}`.trim();
    } else if (p.exch) return p.exch;
  }
  return "";
}

function EntryForm({ log }: { log: ContestLog }) {
  const { actions } = usePage();
  const band = useApp((s) => s.settings.band.name);
  const selected = useApp((s) => s.selectedCall);
  const decodes = useApp((s) => s.decodes);
  const heardGrid = useApp((s) => (s.selectedCall ? (s.heard[s.selectedCall]?.grid ?? null) : null));
  const units = useApp((s) => s.settings.display.units);
  const [call, setCall] = useState("");
  const [exch, setExch] = useState("");
  const [edited, setEdited] = useState(false);
  useEffect(() => {
    if (selected) {
      setCall(selected);
      setEdited(false);
    }
  }, [selected]);
  const filled = useMemo(() => (call ? heardExchange(log.contest, call, decodes) : ""), [log.contest, call, decodes]);
  const shown = edited ? exch : filled;
  const dupe = call !== "" && isDupe(log, call, band);
  const grid = exchangeGrid(log.contest, shown) || (call === selected ? (heardGrid ?? "") : "");
  const bearing = grid && log.myGrid ? gridBearing(log.myGrid, grid) : null;
  const km = grid && log.myGrid ? gridDistanceKm(log.myGrid, grid) : null;
  const pad = (n: number) => String(Math.round(n) % 360).padStart(3, "0");
  const canLog = call.trim() !== "" && shown.trim() !== "" && !dupe;
  const submit = () => {
    if (!canLog) return;
    const g = exchangeGrid(log.contest, shown);
    actions.logContestQso({ timeMs: Date.now(), call, rcvdExch: shown, ...(g ? { grid: g } : {}) });
    setCall("");
    setExch("");
    setEdited(false);
  };
  const onKey = (e: React.KeyboardEvent) => e.key === "Enter" && submit();
  return (
    <section className="contest-entry">
      <h4>Log a QSO on {band}</h4>
      <div className="contest-fields">
        <label>
          Callsign
          <input
            value={call}
            placeholder="K1ABC"
            onKeyDown={onKey}
            onChange={(e) => {
              setCall(e.target.value.toUpperCase());
              setEdited(false);
            }}
          />
        </label>
        <label>
          Received exchange
          <input
            value={shown}
            placeholder={EXCH_PLACEHOLDER[log.contest] ?? "FN42"}
            onKeyDown={onKey}
            onChange={(e) => {
              setExch(e.target.value.toUpperCase());
              setEdited(true);
            }}
          />
        </label>
        <button type="button" className="primary" disabled={!canLog} onClick={submit}>
          Log
        </button>
      </div>
      <p className="contest-note">
        I send: {sentExchange(log, log.nextSerial)}
        {dupe && (
          <span className="badge warn" title="Already in this contest log on this band">
            dupe
          </span>
        )}
        {bearing !== null && km !== null && ` beam ${pad(bearing)}° (long path ${pad(bearing + 180)}°) · ${formatDistance(km, units)}`}
      </p>
    </section>
  );
}

function LogTable({ log }: { log: ContestLog }) {
  const { actions } = usePage();
  return (
    <section className="contest-table">
      <h4>Contest log · {log.entries.length}</h4>
      {log.entries.length === 0 ? (
        <p className="contest-note">No QSOs yet. Click a decode to fill in the call and exchange, then press Log.</p>
      ) : (
        <table>
          <colgroup>
            <col style={{ width: 34 }} />
            <col style={{ width: 62 }} />
            <col style={{ width: 44 }} />
            <col style={{ width: 100 }} />
            <col style={{ width: 110 }} />
            <col />
            <col />
            <col style={{ width: 44 }} />
            <col style={{ width: 26 }} />
          </colgroup>
          <thead>
            <tr>
              {["#", "UTC", "Band", "Call", "Country", "Sent", "Rcvd", "Pts", ""].map((h) => (
                <th key={h}>{h}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {[...log.entries].reverse().map((e) => (
              <tr key={e.n}>
                <td>{e.n}</td>
                <td>{hhmm(e.timeMs)}</td>
                <td>{e.band}</td>
                <td>{e.call}</td>
                <td>{dxccOf(e.call) ?? ""}</td>
                <td>{e.sentExch}</td>
                <td>
                  {e.rcvdExch}
                  {e.newMult && (
                    <span className="badge" title="New multiplier on this band">
                      mult
                    </span>
                  )}
                </td>
                <td>{e.points}</td>
                <td>
                  <button type="button" title="Delete this QSO" aria-label="Delete this QSO" onClick={() => actions.deleteContestQso(e.n)}>
                    ×
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

export function ContestView() {
  const log = useApp(runningContest);
  const saveError = useApp((s) => s.contestSaveError);
  return (
    <div className="contest-view">
      <header className="contest-head">
        <h2>Contest mode</h2>
        {log && <span className="badge">running</span>}
        {saveError && <span className="contest-warn">The contest logs are not saved: {saveError}</span>}
      </header>
      <div className="contest-body">
        <div className="contest-left">
          {log ? <Running log={log} /> : <StartForm />}
          <EarlierLogs />
        </div>
        <div className="contest-right">
          {log ? (
            <>
              <EntryForm log={log} />
              <LogTable log={log} />
            </>
          ) : (
            <p className="contest-note">
              Choose a contest and start a new log. While it runs, the QSO panel sends the contest exchange, decodes of contest messages are understood, duplicate stations
              are flagged, and every QSO goes into this contest's own log.
            </p>
          )}
        </div>
      </div>
    </div>
  );
}
