// The contest logs kept in step in three places: the store, the page's storage and the
// program's file, which is the one that counts (a weekend's log must survive a failing browser
// storage), so a failed save there is shown at once. One book per page.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { AppStore } from "../../app/store";
import { readStored, writeStored } from "../log/logStorage";
import type { ContestLogEntry } from "../transmit/logInput";
import { adifHeader, contestAdifFields, exportBaseName } from "./exports";
import { addContestQso, runningContest, type ContestLog } from "./rules";

export const CONTESTS_KEY = "qv.contests";
export const CONTEST_ACTIVE_KEY = "qv.contestActive";

export interface ContestDocument {
  contests: ContestLog[];
  active: string | null;
}

function isLog(v: unknown): v is ContestLog {
  if (typeof v !== "object" || v === null) return false;
  const l = v as Partial<ContestLog>;
  return typeof l.id === "string" && typeof l.contest === "string" && typeof l.startedMs === "number" && Array.isArray(l.entries) && typeof l.exch === "object";
}

/** The logs of a stored text; what cannot be read gives an empty list. */
export function readContestDocument(text: string | null): ContestDocument | null {
  if (text === null) return null;
  try {
    const doc = JSON.parse(text) as Partial<ContestDocument>;
    const contests = Array.isArray(doc.contests) ? doc.contests.filter(isLog) : [];
    return { contests, active: typeof doc.active === "string" ? doc.active : null };
  } catch {
    return null;
  }
}

/** What the page's own storage holds, for the demonstration and a first start. */
export function storedContests(): ContestDocument {
  const contests = readStored<unknown[]>(CONTESTS_KEY, []).filter(isLog);
  const active = readStored<unknown>(CONTEST_ACTIVE_KEY, null);
  return { contests, active: typeof active === "string" ? active : null };
}

export interface ContestBook {
  /** Stores the logs and the running one, and keeps them. */
  commit(contests: ContestLog[], active: string | null): void;
  /** Adds a contact to the running log; false when it was refused or none runs. */
  log(entry: ContestLogEntry): boolean;
}

type Ctx = Pick<ActionContext, "store" | "frame" | "bridge">;
const books = new WeakMap<AppStore, ContestBook>();

export function contestBookOf(ctx: Ctx): ContestBook {
  let book = books.get(ctx.store);
  if (!book) books.set(ctx.store, (book = createBook(ctx)));
  return book;
}

function createBook({ store, frame, bridge }: Ctx): ContestBook {
  // Saves go out one after another, so an older document never lands after a newer one.
  let saving = Promise.resolve();

  function commit(contests: ContestLog[], active: string | null) {
    store.set({ contests, activeContestId: active });
    // The page's storage is only a second copy: its failures are not the operator's concern.
    writeStored(CONTESTS_KEY, contests);
    writeStored(CONTEST_ACTIVE_KEY, active);
    if (bridge.demo) return;
    const text = JSON.stringify({ contests, active } satisfies ContestDocument);
    saving = saving.then(() =>
      bridge.contestLogsSave(text).then(
        () => store.set({ contestSaveError: null }),
        (e: unknown) => {
          const why = errorText(e);
          store.set({ contestSaveError: why });
          frame.toast("error", `Could not save the contest logs: ${why}`);
        },
      ),
    );
  }

  function appendAdif(log: ContestLog, n: number) {
    const entry = log.entries[n - 1];
    const dir = store.get().settings.contest.export_dir;
    const name = `${exportBaseName(log.name)}.adi`;
    void bridge
      .contestAdifRecords([contestAdifFields(log, entry)])
      .then(([record]) => bridge.writeTextFile(name, (n === 1 ? adifHeader(log, null) : "") + record + "\r\n", dir, true))
      .catch((e: unknown) => frame.toast("warn", `Could not write the contest ADIF file: ${errorText(e)}`));
  }

  function log(q: ContestLogEntry): boolean {
    const s = store.get();
    const running = runningContest(s);
    if (!running) return false;
    const out = addContestQso(running, q, s.settings.band.name, s.settings.band.dial_khz);
    if (!out.ok) {
      frame.toast("warn", out.warning);
      return false;
    }
    commit(
      s.contests.map((c) => (c.id === running.id ? out.log : c)),
      s.activeContestId,
    );
    if (!bridge.demo) appendAdif(out.log, out.entry.n);
    frame.toast("ok", `Logged ${out.entry.call}${out.entry.newMult ? " (new multiplier)" : ""}`);
    return true;
  }

  return { commit, log };
}
