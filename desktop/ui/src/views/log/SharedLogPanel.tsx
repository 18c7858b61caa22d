// The settings dialog's "WYR log (shared)": the one log file all the family's programs keep their
// contacts in, its count, where its backups go, and a backup made now.
import { useEffect, useState } from "react";
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { SettingsGroup } from "../../frame/settingsFields";
import type { SharedLogInfo } from "./commands";

const NOTE =
  "All your Quorvane Ham Radio programs keep their contacts in this one log, so worked-before, new DXCC and the statistics always agree. " +
  "The location is fixed so the programs cannot drift apart. A backup copy is made once a day (the newest 14 are kept) in a different folder, " +
  "so deleting the log's folder does not delete the backups. To restore one: close every WYR program, copy a backup over qso_log.sqlite3 " +
  "in the log folder, and delete the qso_log.sqlite3-wal and -shm files there if they exist.";

const NOT_HERE = "Not available here";

export function SharedLogPanel() {
  const { actions, bridge } = usePage();
  const demo = bridge.demo;
  const [info, setInfo] = useState<SharedLogInfo | null>(null);
  // Every logged contact changes the count; the log's own list follows them.
  const logged = useApp((s) => s.log.length);

  useEffect(() => {
    if (demo) return;
    let live = true;
    bridge.qsoSharedInfo().then(
      (answer) => live && setInfo(answer),
      () => undefined,
    );
    return () => void (live = false);
  }, [bridge, demo, logged]);

  const failed = (what: string) => (e: unknown) => actions.toast("error", `${what}: ${errorText(e)}`);
  const off = info === null || demo;
  const path = info === null ? NOT_HERE : info.shared ? info.path : `${info.path} (own copy: the shared log could not be opened)`;
  const backups = info === null || info.backup_dir === "" ? NOT_HERE : info.backup_dir;
  return (
    <SettingsGroup title="WYR log (shared)">
      <p className="settings-note">{NOTE}</p>
      <div className="setting setting-wide">
        <label>Log file</label>
        <span className="shared-log-line">
          <code className="shared-log-path" title={info?.path} data-testid="shared-log-path">
            {path}
          </code>
          {info !== null && <span data-testid="shared-log-count">{`${info.count.toLocaleString()} contacts`}</span>}
          <button type="button" disabled={off} onClick={() => void bridge.qsoOpenSharedFolder().catch(failed("Could not open the folder"))}>
            Open
          </button>
        </span>
      </div>
      <div className="setting setting-wide">
        <label>Backups</label>
        <span className="shared-log-line">
          <code className="shared-log-path" title={info?.backup_dir} data-testid="shared-log-backups">
            {backups}
          </code>
          <button
            type="button"
            disabled={off}
            title="Make a backup copy now, as well as the daily one"
            onClick={() =>
              void bridge.qsoBackupNow().then((saved) => actions.toast("ok", `Backup saved: ${saved}`), failed("Could not back up"))
            }
          >
            Back up now
          </button>
          <button type="button" disabled={off} onClick={() => void bridge.qsoOpenBackupFolder().catch(failed("Could not open the folder"))}>
            Open
          </button>
        </span>
      </div>
    </SettingsGroup>
  );
}
