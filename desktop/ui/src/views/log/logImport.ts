// Loading another log file into the shared log: an ADIF file in bounded batches that the back
// end reads and judges, a log database of the same layout in one step; the user confirms
// first how many are new.

import type { AppBridge } from "../../app/feature";
import type { AdifBadRecord, AdifBatch } from "./commands";
import { sharedLogQuestion } from "./logList";
import type { WorkedContact } from "./worked";

export interface ImportDeps {
  bridge: Pick<AppBridge, "qsoAdifImport" | "qsoPreviewDb" | "qsoImportDashboard">;
  ask(title: string, text: string): Promise<boolean>;
  station: { call: string; grid: string };
  progress(text: string): void;
}

export interface Loaded {
  /** Contacts the file holds that the log can take. */
  total: number;
  added: number;
  /** The first of the records that could not be loaded, and how many there were. */
  bad: AdifBadRecord[];
  badCount: number;
  /** Fields the log has no place for, most frequent first, with how many records held them. */
  unkept: [string, number][];
  /** The added contacts, for the worked lists. */
  worked: WorkedContact[];
}

const BAD_KEPT = 200;
const BAD_SHOWN = 5;

const isDatabase = (path: string) => /\.(sqlite3|db)$/i.test(path);

/** Runs the batches over the whole file, each from where the one before ended. */
async function eachBatch(deps: ImportDeps, path: string, dryRun: boolean, onBatch: (b: AdifBatch) => void): Promise<void> {
  let offset = 0;
  let index = 0;
  for (;;) {
    const batch = await deps.bridge.qsoAdifImport(path, offset, index, dryRun, deps.station.call, deps.station.grid);
    onBatch(batch);
    index += batch.records;
    const percent = batch.size > 0 ? Math.floor((100 * batch.next) / batch.size) : 100;
    deps.progress(dryRun ? `${percent}% (checking)` : `${percent}%`);
    if (batch.next >= batch.size || batch.next <= offset) return;
    offset = batch.next;
  }
}

async function loadAdif(deps: ImportDeps, path: string): Promise<Loaded | null> {
  let good = 0;
  let fresh = 0;
  await eachBatch(deps, path, true, (b) => {
    good += b.records - b.bad_count;
    fresh += b.fresh;
  });
  if (!(await deps.ask("Load a log", sharedLogQuestion(good, fresh)))) return null;
  const loaded: Loaded = { total: 0, added: 0, bad: [], badCount: 0, unkept: [], worked: [] };
  const unkept = new Map<string, number>();
  await eachBatch(deps, path, false, (b) => {
    loaded.total += b.records - b.bad_count;
    loaded.added += b.added;
    loaded.badCount += b.bad_count;
    loaded.bad.push(...b.bad.slice(0, Math.max(0, BAD_KEPT - loaded.bad.length)));
    for (const [name, n] of Object.entries(b.unkept)) unkept.set(name, (unkept.get(name) ?? 0) + n);
    for (const [call, band, grid, timeMs] of b.worked) loaded.worked.push({ call, band, grid, timeMs });
  });
  loaded.unkept = [...unkept].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
  return loaded;
}

/** Loads the file at the path; null when the user said no. */
export async function loadLogFile(deps: ImportDeps, path: string): Promise<Loaded | null> {
  if (!isDatabase(path)) return loadAdif(deps, path);
  const [count, fresh] = await deps.bridge.qsoPreviewDb(path);
  if (!(await deps.ask("Load a log", sharedLogQuestion(count, fresh)))) return null;
  const added = await deps.bridge.qsoImportDashboard(path);
  return { total: count, added, bad: [], badCount: 0, unkept: [], worked: [] };
}

/** What a load did, for the toast: nothing left out without saying so. */
export function loadedSummary(l: Loaded): string {
  const parts = [`Loaded ${l.total} contacts from the file: ${l.added} added, ${l.total - l.added} already in the WYR Log.`];
  if (l.badCount > 0) {
    const shown = l.bad.slice(0, BAD_SHOWN).map((b) => `record ${b.index}${b.call ? ` (${b.call})` : ""}: ${b.reason}`);
    const more = l.badCount - shown.length;
    parts.push(`${l.badCount} ${l.badCount === 1 ? "record was" : "records were"} not loaded: ${shown.join("; ")}${more > 0 ? `; and ${more} more` : ""}.`);
  }
  if (l.unkept.length > 0) {
    parts.push(`Fields the log has no place for were left out: ${l.unkept.map(([name, n]) => `${name} (${n})`).join(", ")}.`);
  }
  return parts.join(" ");
}
