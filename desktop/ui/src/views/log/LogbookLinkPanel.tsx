// The settings dialog's "Logbook link": another program's log file that counts as worked without
// being copied into the shared log, read again whenever it changes.
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { localTime } from "../../frame/format";
import { ChoiceSetting, SettingsGroup, SwitchSetting } from "../../frame/settingsFields";

const NOTE =
  "Contacts in a linked log file count as worked: new countries are flagged and stations you have already worked are struck through. " +
  "You can point it at any program's .adi and it is re-read automatically whenever the file changes. Open shows the folder holding this program's own backup log.";

const SCOPES = [
  ["any", "Never worked (any band)"],
  ["band", "Not worked on this band"],
] as const;

export function LogbookLinkPanel() {
  const { actions, bridge } = usePage();
  const reporting = useApp((s) => s.settings.reporting);
  const logSync = useApp((s) => s.logSync);
  const setPath = (path: string) => actions.changeSettings((d) => void (d.reporting.sync_path = path));

  const openFolder = () =>
    bridge.openLogFolder(reporting.adif_dir.trim() || null).catch((e: unknown) => actions.toast("error", `Could not open the folder: ${errorText(e)}`));

  // A file chosen here is one the program may read; a path typed by hand must lie in its own
  // folders.
  const chooseFile = async () => {
    const path = await bridge.pickLog("Log file to link").catch(() => null);
    if (!path) return;
    setPath(path);
    setTimeout(() => void actions.syncLog(true), 50);
  };

  const linkDashboard = async () => {
    const found = await bridge.findDashboardLog().catch(() => null);
    if (!found) return actions.toast("info", "The earlier program's log was not found on this PC");
    setPath(found);
    setTimeout(() => void actions.syncLog(true), 50);
  };

  return (
    <SettingsGroup title="Logbook link">
      <p className="settings-note">{NOTE}</p>
      <div className="setting">
        <label htmlFor="sync-path">Log file</label>
        <input id="sync-path" type="text" className="wide" value={reporting.sync_path} placeholder="Path to an .adi file (optional)" spellCheck={false} onChange={(e) => setPath(e.target.value)} />
      </div>
      <div className="setting">
        <span />
        <span className="link-buttons">
          <button type="button" title="Choose the log file to link" onClick={() => void chooseFile()}>
            Choose…
          </button>
          <button type="button" title="Open the folder where this program keeps its backup log (quorvane_decoder.adi)" onClick={() => void openFolder()}>
            Open
          </button>
          <button type="button" title="Link the log kept by the earlier program (qso_log.sqlite3 in its data folder), read-only" onClick={() => void linkDashboard()}>
            Use Dashboard log
          </button>
          <button type="button" disabled={reporting.sync_path.trim() === ""} onClick={() => void actions.syncLog(true)}>
            Read now
          </button>
        </span>
      </div>
      <ChoiceSetting
        label="New DXCC means"
        value={reporting.dxcc_scope === "band" ? "band" : "any"}
        choices={SCOPES}
        onChange={(v) => actions.changeSettings((d) => void (d.reporting.dxcc_scope = v))}
        note={'Per-band needs the band in your log entries; contacts without one only count for "any band".'}
      />
      <SwitchSetting
        label="Re-read automatically"
        value={reporting.sync_auto}
        onChange={(on) => actions.changeSettings((d) => void (d.reporting.sync_auto = on))}
        note="Checks the file every 20 seconds and reads it again only when it has changed."
      />
      {logSync && (
        <p className={logSync.error ? "sync-status bad" : "sync-status"} data-testid="log-sync-status">
          {logSync.error ?? `${logSync.count.toLocaleString()} contacts read at ${localTime(logSync.at)}`}
        </p>
      )}
    </SettingsGroup>
  );
}
