// Loading another log file into the shared log: an ADIF file contact by contact, a log database
// of the same layout in one step; the user confirms first how many are new.

import type { AppBridge } from "../../app/feature";
import type { AdifQso } from "./adif";
import { parseAdif } from "./adif";
import type { QsoKey } from "./commands";
import { sharedLogQuestion } from "./logList";

export interface ImportDeps {
  bridge: AppBridge;
  ask(title: string, text: string): Promise<boolean>;
  station: { call: string; grid: string };
  progress(text: string): void;
}

const PROGRESS_EVERY = 25;

/** Adds the contacts one by one, in order, with the number of earlier equal ones of the file, so
 *  two equal contacts of one file both count. Answers how many the log took. */
export async function addContacts(deps: Pick<ImportDeps, "bridge" | "station" | "progress">, contacts: readonly AdifQso[]): Promise<number> {
  const seen = new Map<string, number>();
  let added = 0;
  for (let i = 0; i < contacts.length; i++) {
    if (i % PROGRESS_EVERY === 0) deps.progress(`${i} / ${contacts.length}`);
    const c = contacts[i];
    const mode = c.mode || "FT8";
    const key = `${c.call}\u0000${c.band}\u0000${c.timeMs}\u0000${mode}`;
    const nth = (seen.get(key) ?? 0) + 1;
    seen.set(key, nth);
    const qso = {
      id: 0, call: c.call, grid: c.grid, band: c.band, mode, freq_hz: c.freqHz || 0, time_ms: c.timeMs,
      rst_sent: c.rstSent, rst_rcvd: c.rstRcvd, comment: c.comment, my_call: deps.station.call, my_grid: deps.station.grid,
    };
    if ((await deps.bridge.qsoAdd(qso, nth)) !== null) added++;
  }
  return added;
}

export interface Loaded {
  total: number;
  added: number;
  /** The contacts read from an ADIF file, for the worked lists; none for a database. */
  contacts: AdifQso[];
}

const isDatabase = (path: string) => /\.(sqlite3|db)$/i.test(path);

/** Loads the file at the path; null when the user said no. */
export async function loadLogFile(deps: ImportDeps, path: string): Promise<Loaded | null> {
  if (isDatabase(path)) {
    const [count, fresh] = await deps.bridge.qsoPreviewDb(path);
    if (!(await deps.ask("Load a log", sharedLogQuestion(count, fresh)))) return null;
    const added = await deps.bridge.qsoImportDashboard(path);
    return { total: count, added, contacts: [] };
  }
  const read = await deps.bridge.readLogFile(path, null);
  const contacts = parseAdif(read.content ?? "");
  const keys: QsoKey[] = contacts.map((c) => [c.call, c.band, c.timeMs, c.mode || "FT8"]);
  const fresh = await deps.bridge.qsoCountNew(keys);
  if (!(await deps.ask("Load a log", sharedLogQuestion(contacts.length, fresh)))) return null;
  const added = await addContacts(deps, contacts);
  return { total: contacts.length, added, contacts };
}

