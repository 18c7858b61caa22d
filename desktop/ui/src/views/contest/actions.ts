// The contest log's store actions: starting, ending, resuming and deleting logs, the contacts
// in them, the contest times and the exports.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { ContestLogEntry } from "../transmit/logInput";
import { CONTEST_DEFINITIONS } from "../transmit/contestDefinitions";
import { contestBookOf } from "./book";
import { cabrillo, contestAdif, contestAdifFields, contestCsv, exportBaseName, FILE_SUFFIX, type ExportKind } from "./exports";
import { cleanCqTag, cqTagOn, deleteContestEntry, newContestLog, runningContest, validateContest } from "./rules";

export type ContestSettingsChange =
  | { type: string }
  | { exch: Partial<{ fd_class: string; fd_section: string; ru_state: string; grid6: string; serial_digits: number }> }
  | { cqTag: { id: string; on?: boolean; text?: string } };

export interface ContestActions {
  setContestSettings(change: ContestSettingsChange): void;
  startContest(name: string): void;
  endContest(): void;
  resumeContest(id: string): void;
  deleteContest(id: string): void;
  /** The contact into the running log, as the entry form and the sequencer hand it. */
  logContestQso(entry: ContestLogEntry): void;
  deleteContestQso(n: number): void;
  setContestWindow(startMs: number, endMs: number): void;
  exportContest(id: string, kind: ExportKind): Promise<void>;
  openContest(): void;
}

export function createContestActions(ctx: ActionContext): ContestActions {
  const { store, frame, bridge } = ctx;
  const book = contestBookOf(ctx);
  const now = () => Date.now() + store.get().clockOffset;

  function setContestSettings(change: ContestSettingsChange) {
    frame.changeSettings((d) => {
      if ("type" in change) d.contest.type = change.type;
      else if ("exch" in change) d.contest.exch = { ...d.contest.exch, ...change.exch };
      else {
        const { id, on, text } = change.cqTag;
        const old = d.contest.cq_tag[id];
        d.contest.cq_tag = {
          ...d.contest.cq_tag,
          [id]: { on: on ?? cqTagOn(d.contest, id), text: text !== undefined ? cleanCqTag(text) : (old?.text ?? "") },
        };
      }
    });
  }

  function startContest(name: string) {
    const s = store.get();
    const { type, exch } = s.settings.contest;
    const refused = validateContest(type, s.settings.station, exch);
    if (refused !== null) {
      frame.toast("warn", refused);
      return;
    }
    // The id is the contest and its start; two starts within one millisecond still get two ids.
    let at = now();
    while (s.contests.some((c) => c.id === `${type}-${at}`)) at += 1;
    const log = newContestLog(type, name, at, s.settings.station, exch);
    const ended = s.contests.map((c) => (c.endedMs === null ? { ...c, endedMs: at } : c));
    book.commit([...ended, log], log.id);
    frame.toast("ok", `${log.name} started. This is a new, separate log.`);
  }

  function endContest() {
    const s = store.get();
    const at = now();
    book.commit(
      s.contests.map((c) => (c.id === s.activeContestId && c.endedMs === null ? { ...c, endedMs: at } : c)),
      null,
    );
    frame.toast("ok", "Contest ended. The log is kept and can be exported from the Contest window.");
  }

  function resumeContest(id: string) {
    const s = store.get();
    if (!s.contests.some((c) => c.id === id)) return;
    const at = now();
    book.commit(
      s.contests.map((c) => (c.id === id ? { ...c, endedMs: null } : c.endedMs === null ? { ...c, endedMs: at } : c)),
      id,
    );
  }

  function deleteContest(id: string) {
    const s = store.get();
    book.commit(
      s.contests.filter((c) => c.id !== id),
      s.activeContestId === id ? null : s.activeContestId,
    );
  }

  function deleteContestQso(n: number) {
    const s = store.get();
    const running = runningContest(s);
    if (!running) return;
    book.commit(
      s.contests.map((c) => (c.id === running.id ? deleteContestEntry(running, n) : c)),
      s.activeContestId,
    );
  }

  function setContestWindow(startMs: number, endMs: number) {
    const s = store.get();
    const running = runningContest(s);
    if (!running) return;
    book.commit(
      s.contests.map((c) => (c.id === running.id ? { ...c, windowStartMs: startMs, windowEndMs: endMs } : c)),
      s.activeContestId,
    );
  }

  async function exportContest(id: string, kind: ExportKind) {
    const s = store.get();
    const log = s.contests.find((c) => c.id === id);
    if (!log) return;
    const version = s.info?.version ?? "dev";
    try {
      let text: string;
      if (kind === "cabrillo") text = cabrillo(log, version, s.settings.station);
      else if (kind === "csv") text = contestCsv(log);
      else text = contestAdif(log, version, await bridge.contestAdifRecords(log.entries.map((e) => contestAdifFields(log, e))));
      const path = await bridge.writeTextFile(exportBaseName(log.name) + FILE_SUFFIX[kind], text, s.settings.contest.export_dir);
      frame.toast("ok", `Exported ${log.entries.length} QSOs to ${path}`);
      bridge.revealFile(path).catch(() => undefined);
    } catch (e) {
      frame.toast("error", `Export failed: ${errorText(e)}`);
    }
  }

  return {
    setContestSettings,
    startContest,
    endContest,
    resumeContest,
    deleteContest,
    logContestQso: (entry) => void book.log(entry),
    deleteContestQso,
    setContestWindow,
    exportContest,
    openContest: () => {
      if (store.get().view !== "contest") frame.setView("contest");
    },
  };
}

/** The mode and band a contest moves the radio to: the current ones when the contest allows them. */
export function contestRadio(type: string, mode: string, band: string): { mode: "FT8" | "FT4"; band: string } {
  const def = CONTEST_DEFINITIONS[type];
  const modes = def?.modes ?? [];
  const bands = def?.bands ?? [];
  const m = modes.length > 0 && !modes.includes(mode) ? modes[0] : mode;
  return { mode: m === "FT4" ? "FT4" : "FT8", band: bands.length > 0 && !bands.includes(band) ? bands[0] : band };
}
