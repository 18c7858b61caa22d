// The log view: the counters, the session list or the whole shared log with search, sort and
// paging, a form for contacts made elsewhere, ADIF export, loading other logs and the reset.
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../app/call";
import { ADIF_FILTERS } from "../../app/dialogs";
import { useApp, usePage } from "../../frame/pageContext";
import { qsoDto } from "../transmit/logRecord";
import { LogAddForm } from "./LogAddForm";
import { loadedSummary, loadLogFile } from "./logImport";
import {
  DEFAULT_SORT,
  exportFileName,
  hasOlderPage,
  nextSort,
  PAGE_LOADED_MS,
  PAGE_SIZE,
  pagerText,
  sessionFigures,
  sessionRows,
  sharedLogQuestion,
  sortRows,
  type Sort,
} from "./logList";
import { LogTable } from "./LogTable";
import { QrzLogCard, useQrzSync } from "./QrzLogCard";
import { formatDistance } from "./locator";
import { useFullLog } from "./useFullLog";
import { WyrlogCard } from "../logbook/WyrlogCard";
import "./log.css";

type Mode = "session" | "all";

const RECOUNT_MS = 800;

function splitPath(path: string): { dir: string; name: string } {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? { dir: "", name: path } : { dir: path.slice(0, cut) || "/", name: path.slice(cut + 1) };
}

function Card({ label, value, title, children }: { label: string; value: string | number; title?: string; children?: React.ReactNode }) {
  return (
    <div className="log-card" title={title}>
      <small>{label}</small>
      <b>{typeof value === "number" ? value.toLocaleString() : value}</b>
      {children}
    </div>
  );
}

export function LogView() {
  const { bridge, actions } = usePage();
  const log = useApp((s) => s.log);
  const worked = useApp((s) => s.worked);
  const dxccBands = useApp((s) => s.dxccBands);
  const workedGrids = useApp((s) => s.workedGrids);
  const confirmed = useApp((s) => s.confirmed);
  const logSync = useApp((s) => s.logSync);
  const station = useApp((s) => s.settings.station);
  const units = useApp((s) => s.settings.display.units);
  const stationGrid = station.grid.trim().toUpperCase();
  const desktop = !bridge.demo;

  const [mode, setMode] = useState<Mode>("session");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<Sort>(DEFAULT_SORT);
  const [page, setPage] = useState(0);
  const [reload, setReload] = useState(0);
  const [formOpen, setFormOpen] = useState(false);
  const [importing, setImporting] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [localCount, setLocalCount] = useState<number | null>(null);
  const [resetAsked, setResetAsked] = useState(false);

  const real = useMemo(() => log.filter((q) => !q.simulated), [log]);
  const full = mode === "all" && desktop;
  const fullLog = useFullLog(bridge, { on: full, search, page, sort, again: `${reload}:${log.length}` });

  const countLocal = async (): Promise<number> => {
    const n = desktop ? await bridge.qsoList("", 1, 0).then((p) => p.total, () => real.length) : real.length;
    setLocalCount(n);
    return n;
  };
  useEffect(() => {
    // Counted again whenever a contact is logged here, once its write to the log has had time.
    const timer = setTimeout(() => void countLocal(), real.length > 0 ? RECOUNT_MS : 0);
    return () => clearTimeout(timer);
  }, [real.length, reload]); // eslint-disable-line react-hooks/exhaustive-deps

  const qrz = useQrzSync(countLocal);

  const sessionList = useMemo(() => sessionRows(log, mode === "session" ? PAGE_LOADED_MS : -Infinity, search), [log, mode, search]);
  const rows = useMemo(() => sortRows(full ? fullLog.rows : sessionList, sort, stationGrid), [full, fullLog.rows, sessionList, sort, stationGrid]);
  const count = full ? fullLog.total : sessionList.length;
  const figures = sessionFigures(log, Date.now(), PAGE_LOADED_MS, stationGrid);

  const exportAdif = async () => {
    try {
      const path = await bridge.pickSaveFile("Export the log as ADIF", exportFileName(Date.now()), ADIF_FILTERS);
      if (!path) return;
      const { dir, name } = splitPath(path);
      if (full) {
        const text = await bridge.qsoAdif();
        const where = await bridge.writeTextFile(name, text, dir);
        actions.toast("ok", `Exported ${fullLog.total} contacts (${where})`);
      } else {
        const contacts = [...real].reverse().map(qsoDto);
        const where = await bridge.writeTextFile(name, await bridge.qsoAdifFile(contacts), dir);
        actions.toast("ok", `Exported ${contacts.length} contacts (${where})`);
      }
    } catch (e) {
      actions.toast("error", `Could not export: ${errorText(e)}`);
    }
  };

  const importDashboard = async () => {
    setImporting(true);
    try {
      const [total, fresh] = await bridge.qsoPreviewDb(null);
      if (!(await actions.ask("Import Dashboard log", sharedLogQuestion(total, fresh)))) return;
      const n = await bridge.qsoImportDashboard(null);
      actions.toast("ok", n > 0 ? `Imported ${n} contacts from Quorvane Dashboard` : "Nothing new to import from Quorvane Dashboard");
      setReload((r) => r + 1);
    } catch (e) {
      actions.toast("error", errorText(e));
    } finally {
      setImporting(false);
    }
  };

  const uploadLog = async () => {
    setBusy("");
    try {
      if (!desktop) throw new Error("Loading a log file works in the desktop app only.");
      const path = await bridge.pickLog();
      if (!path) return;
      const loaded = await loadLogFile({ bridge, ask: actions.ask, station, progress: setBusy }, path);
      if (!loaded) return;
      if (loaded.worked.length > 0) actions.absorbWorked(loaded.worked);
      const now = await countLocal();
      setReload((r) => r + 1);
      actions.toast(loaded.badCount > 0 || loaded.unkept.length > 0 ? "warn" : "ok", `${loadedSummary(loaded)} WYR Log now holds ${now}.`);
    } catch (e) {
      actions.toast("error", `Could not load the log: ${errorText(e)}`);
    } finally {
      setBusy(null);
    }
  };

  const reset = async () => {
    setResetAsked(false);
    await actions.resetLog();
    await countLocal();
    setReload((r) => r + 1);
  };

  const emptyText =
    search.trim() !== ""
      ? "Nothing matches that search."
      : mode === "session"
        ? "No contacts yet this session. Switch to All for the full log."
        : "Contacts you make, or that JTDX / WSJT-X log while the UDP input is on, are listed here.";

  return (
    <section className="log-view" aria-label="Log">
      <div className="log-cards">
        <Card
          label={mode === "session" ? "This session" : "Contacts"}
          value={count}
          title={mode === "session" ? "Contacts made since this run started" : "Contacts in the log"}
        />
        <Card label="Calls worked" value={Object.keys(worked).length} title={logSync ? `Includes the linked log: ${logSync.count} contacts` : "From the log"} />
        <Card label="Countries" value={Object.keys(dxccBands).length} />
        <Card label="Grids" value={Object.keys(workedGrids).length} />
        <Card label="Local" value={localCount ?? "—"} title="Every contact in the log on this computer, shared by all your Quorvane Ham Radio programs">
          {resetAsked ? (
            <span className="log-card-buttons" title="The log is shared: this empties it for every Quorvane Ham Radio program that uses it.">
              Clear the shared log?
              <button type="button" onClick={() => void reset()}>
                Yes
              </button>
              <button type="button" onClick={() => setResetAsked(false)}>
                No
              </button>
            </span>
          ) : (
            <span className="log-card-buttons">
              <button
                type="button"
                title="Empty the shared log (for every Quorvane Ham Radio program), the worked lists and the link to another log file, and start again"
                onClick={() => setResetAsked(true)}
              >
                Reset
              </button>
              {desktop && (
                <button
                  type="button"
                  disabled={qrz.busy || qrz.key === ""}
                  title="Download your whole QRZ Logbook and add it to the WYR Log. Contacts already there are skipped."
                  onClick={qrz.getFromQrz}
                >
                  Get from QRZ
                </button>
              )}
            </span>
          )}
        </Card>
        {desktop && <QrzLogCard sync={qrz} localCount={localCount} />}
        <WyrlogCard localCount={localCount} recount={countLocal} />
        {Object.keys(confirmed).length > 0 && <Card label="Confirmed calls" value={Object.keys(confirmed).length} title="Calls confirmed by QRZ, LoTW or eQSL" />}
        <div className="log-actions">
          <button
            type="button"
            disabled={busy !== null}
            title="Choose a log file on this computer (.adi, or the older program's database) and load it into the WYR Log. Contacts already there are skipped."
            onClick={() => void uploadLog()}
          >
            {busy !== null ? `Loading ${busy}` : "Upload Log"}
          </button>
          <button type="button" aria-pressed={formOpen} title="Log a contact made by voice or CW, or with another program" onClick={() => setFormOpen((o) => !o)}>
            Add contact
          </button>
          {mode === "all" && (
            <button type="button" disabled={importing} title="Copy contacts from Quorvane Dashboard's log into this one" onClick={() => void importDashboard()}>
              Import Dashboard log
            </button>
          )}
          <button type="button" disabled={count === 0} onClick={() => void exportAdif()}>
            Export ADIF
          </button>
        </div>
      </div>
      {formOpen && <LogAddForm onClose={() => setFormOpen(false)} />}
      <div className="log-strip" data-testid="log-session-strip">
        <b>Session</b>
        <span>
          {figures.session} <small>QSOs</small>
        </span>
        <span>
          {figures.lastHour} <small>last hour</small>
        </span>
        <span>
          {figures.today} <small>today UTC</small>
        </span>
        <span>
          <small>Best DX</small> {figures.bestDx ? `${figures.bestDx.call} · ${formatDistance(figures.bestDx.km, units)}` : "—"}
        </span>
      </div>
      <div className="log-panel">
        <div className="log-panel-head">
          <h3>{mode === "session" ? "Session log" : "Full log"}</h3>
          <span className="log-switch" role="group" aria-label="Which contacts">
            {(["session", "all"] as const).map((m) => (
              <button
                key={m}
                type="button"
                aria-pressed={mode === m}
                onClick={() => {
                  setMode(m);
                  setPage(0);
                }}
              >
                {m === "session" ? "Session" : "All"}
              </button>
            ))}
          </span>
          <input
            type="text"
            className="log-search"
            aria-label="Search the log"
            placeholder="Call, country, band, grid"
            value={search}
            spellCheck={false}
            onChange={(e) => {
              setSearch(e.target.value);
              setPage(0);
            }}
          />
          {full && fullLog.total > PAGE_SIZE && (
            <span className="log-pager">
              {pagerText(page, fullLog.total)}
              <button type="button" disabled={page === 0} onClick={() => setPage((p) => p - 1)}>
                Newer
              </button>
              <button type="button" disabled={!hasOlderPage(page, fullLog.total)} onClick={() => setPage((p) => p + 1)}>
                Older
              </button>
            </span>
          )}
        </div>
        {rows.length === 0 ? (
          <p className="log-empty">{emptyText}</p>
        ) : (
          <LogTable rows={rows} sort={sort} onSort={(key) => setSort((s) => nextSort(s, key))} stationGrid={stationGrid} units={units} confirmed={confirmed} />
        )}
      </div>
    </section>
  );
}
