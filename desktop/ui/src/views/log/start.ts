// The log's start-up: the shared QSO log's state, worked-before from its summary, and the sibling
// program's log to follow.

import type { StartContext } from "../../app/feature";
import type { AppStore } from "../../app/store";
import type { SharedLogInfo, WorkedEntry } from "./commands";

export async function startLog({ bridge, store, actions, quietly }: StartContext): Promise<void> {
  const shared: SharedLogInfo | undefined = await quietly("qso_shared_info", () => bridge.qsoSharedInfo());
  if (shared?.problem) {
    actions.toast("warn", `The shared WYR log could not be opened (${shared.problem}). This program is using its own log for now.`);
  } else if (shared?.mismatch) {
    const yes = await actions.ask("Shared log", `A WYR log was found at ${shared.path}. Use it from now on?`);
    if (yes) await quietly("qso_shared_accept", () => bridge.qsoSharedAccept());
  }
  const summary: WorkedEntry[] | undefined = await quietly("qso_worked_summary", () => bridge.qsoWorkedSummary());
  if (summary) mergeWorked(store, summary);
  if (store.get().settings.reporting.sync_path === "") {
    const found = await quietly("find_dashboard_log", () => bridge.findDashboardLog());
    if (found) actions.changeSettings((draft) => void (draft.reporting.sync_path = found));
  }
}

/** Worked-before from the log's summary entries [call, band, grid, time ms]: the later time per
 *  call and per base call, and the 4-character grids. */
export function mergeWorked(store: AppStore, entries: WorkedEntry[]) {
  const worked = { ...store.get().worked };
  const workedGrids = { ...store.get().workedGrids };
  const later = (key: string, t: number) => {
    if (key && !(worked[key] >= t)) worked[key] = t;
  };
  for (const [call, , grid, t] of entries) {
    const upper = call.toUpperCase();
    later(upper, t);
    later(baseCall(upper), t);
    const g4 = grid.slice(0, 4).toUpperCase();
    if (g4.length === 4 && !(workedGrids[g4] >= t)) workedGrids[g4] = t;
  }
  store.set({ worked, workedGrids });
}

/** The call without portable prefixes and suffixes: the longest part of a slashed call. */
export function baseCall(call: string): string {
  return call.split("/").reduce((a, b) => (b.length > a.length ? b : a), "");
}

