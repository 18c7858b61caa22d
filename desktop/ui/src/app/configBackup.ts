// The configuration backup: one JSON file holding the settings document (without credentials)
// and the front end's own browser-storage entries (layout, panels, worked picture), so that a
// setup can be carried to another PC or brought back after a reinstall.

import { blankFields, fieldsWhere, normalizeSettings, type Settings } from "./settings";
import { pageInvoke, type Invoke } from "./settingsPersistence";

export const BACKUP_FORMAT = "wyr-decoder-config";
const APP_NAME = "WYR Decoder";
const APP_VERSION = "1.3.10";

export const NOT_JSON_TEXT = "That file is not a configuration backup.";
export const NOT_OURS_TEXT = "That file is not a configuration backup from this program.";

export interface ConfigBackup {
  format: typeof BACKUP_FORMAT;
  app: string;
  version: string;
  /** ISO 8601. */
  created: string;
  settings: unknown;
  local: Record<string, string>;
}

/** The parts of the browser's local storage used here. */
export interface StorageLike {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// Storage entries of the front end that belong in a backup. Anything else (tokens, the browser
// twin's own data, entries of other pages on the same origin) stays out.
const BACKUP_KEYS: ReadonlySet<string> = new Set([
  "qv.layout",
  "qv.layoutAuto",
  "qv.wfHeight",
  "qv.ribFrac",
  "qv.globeSpin",
  "qv.qsolog",
  "qv.dxccbands",
  "qv.workedgrids",
  "qv.confirmed",
  "qv.confirmedStates",
  "qv.contests",
  "qv.contestActive",
  "wyr_callsearch",
  "wyr_callnotes",
]);
// Keys made of one of these and a panel id or map-pane kind.
const BACKUP_KEY_PREFIXES: readonly string[] = ["qv.float.", "qv.mapShape."];

export function isBackupKey(key: string): boolean {
  return BACKUP_KEYS.has(key) || BACKUP_KEY_PREFIXES.some((p) => key.startsWith(p) && key.length > p.length);
}

export function buildBackup(settings: Settings, storage: StorageLike, now: Date): ConfigBackup {
  const local: Record<string, string> = {};
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key === null || !isBackupKey(key)) continue;
    const value = storage.getItem(key);
    if (value !== null) local[key] = value;
  }
  return {
    format: BACKUP_FORMAT,
    app: APP_NAME,
    version: APP_VERSION,
    created: now.toISOString(),
    settings: blankFields(settings, (rule) => rule.saved === "file"),
    local,
  };
}

export interface ExportDeps {
  storage: StorageLike;
  invoke?: Invoke;
  now?: () => Date;
}

/** Writes the backup file and shows it in Explorer; answers its path. Rejects with the back
 *  end's text when the file cannot be written. */
export async function exportConfig(settings: Settings, deps: ExportDeps): Promise<string> {
  const invoke = deps.invoke ?? pageInvoke;
  const backup = buildBackup(settings, deps.storage, (deps.now ?? (() => new Date()))());
  const path = (await invoke("config_save", { body: JSON.stringify(backup, null, 2) })) as string;
  // The file is written; a folder window that does not open changes nothing about that.
  await invoke("reveal_file", { path }).catch(() => undefined);
  return path;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** The backup in a chosen file's text; throws an Error whose message is for the operator. */
export function readBackup(text: string): ConfigBackup {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(NOT_JSON_TEXT);
  }
  if (!isObject(parsed) || parsed.format !== BACKUP_FORMAT || !isObject(parsed.local) || !isObject(parsed.settings)) {
    throw new Error(NOT_OURS_TEXT);
  }
  const local: Record<string, string> = {};
  for (const [key, value] of Object.entries(parsed.local)) if (typeof value === "string") local[key] = value;
  return {
    format: BACKUP_FORMAT,
    app: typeof parsed.app === "string" ? parsed.app : "",
    version: typeof parsed.version === "string" ? parsed.version : "",
    created: typeof parsed.created === "string" ? parsed.created : "",
    settings: parsed.settings,
    local,
  };
}

/** When the backup was made, as the restore question shows it: "2026-12-16 21:20". */
export function backupStamp(backup: ConfigBackup): string {
  return backup.created.slice(0, 16).replace("T", " ");
}

export interface RestoreDeps {
  storage: StorageLike;
  /** The document in use now; its credentials outlive the restore. */
  current: Settings;
  /** Saves the document at once (the settings persistence's saveNow). */
  save: (doc: Settings) => Promise<void>;
}

// A backup carries no credentials, and saving an empty one deletes it from the credential store,
// so the ones in use are kept.
function keepCredentials(doc: Settings, current: Settings): void {
  for (const { group, field } of fieldsWhere((rule) => rule.saved === "credentials")) {
    const target = doc[group] as unknown as Record<string, unknown>;
    if (target[field] === "") target[field] = (current[group] as unknown as Record<string, unknown>)[field];
  }
}

/** Saves the backup's settings and writes back its storage entries; answers the document for
 *  the store. A failed save rejects before any storage entry is touched. */
export async function restoreBackup(backup: ConfigBackup, deps: RestoreDeps): Promise<Settings> {
  const settings = normalizeSettings(backup.settings);
  keepCredentials(settings, deps.current);
  await deps.save(settings);
  for (const [key, value] of Object.entries(backup.local)) {
    if (!isBackupKey(key)) continue;
    try {
      deps.storage.setItem(key, value);
    } catch {
      // A full or blocked storage loses that entry only; the settings are already restored.
    }
  }
  return settings;
}
