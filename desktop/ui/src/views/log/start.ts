// The log's start-up: the shared QSO log's state, the worked picture from the page's storage, the
// program's copy and the log's summary, the sibling program's log to follow, and the linked log
// file read again every 20 s.

import type { StartContext } from "../../app/feature";
import type { AppStore } from "../../app/store";
import type { LocalQso } from "../transmit/logRecord";
import { loadEntityBands } from "./bookkeeping";
import type { SharedLogInfo } from "./commands";
import { isStored, STORED, writeStored } from "./logStorage";

const SYNC_EVERY_MS = 20_000;
const CONFIRMATIONS_AFTER_MS = 4_000;

export async function startLog({ bridge, store, actions, quietly }: StartContext): Promise<void> {
  const shared: SharedLogInfo | undefined = await quietly("qso_shared_info", () => bridge.qsoSharedInfo());
  if (shared && shared.taken_over > 0) {
    const n = shared.taken_over;
    actions.toast("ok", `${n} ${n === 1 ? "contact" : "contacts"} kept in this program's own log while the shared log was unavailable ${n === 1 ? "was" : "were"} added to the shared log.`);
  }
  if (shared?.problem) {
    actions.toast("warn", `The shared WYR log could not be opened (${shared.problem}). This program is using its own log for now.`);
  } else if (shared?.mismatch) {
    const yes = await actions.ask("Shared log", changedLogQuestion(shared), ["Cancel", "OK"]);
    if (yes) await quietly("qso_shared_accept", () => bridge.qsoSharedAccept());
  }
  if (!bridge.demo) {
    const kept = await quietly("qso_keep_load", () => bridge.qsoKeepLoad());
    if (kept) adoptKept(store, kept);
  }
  await actions.loadWorkedSummary();
  if (store.get().settings.reporting.sync_path === "") {
    const found = await quietly("find_dashboard_log", () => bridge.findDashboardLog());
    if (found) actions.changeSettings((draft) => void (draft.reporting.sync_path = found));
  }
  await actions.syncLog(true);
}

/** Asked when the shared log is not the one this program used last time. */
export function changedLogQuestion(shared: Pick<SharedLogInfo, "path" | "count">): string {
  return [
    `The shared WYR log in ${shared.path} is not the same log this program used last time (${shared.count} contacts).`,
    "",
    "This can happen if the log was restored from a backup, replaced, or this PC was set up again.",
    "",
    "OK: use this log from now on.",
    "Cancel: change nothing; you will be asked again next time.",
  ].join("\n");
}

/** The timers of the linked log and of the confirmations. */
export function startLogSync({ store, actions, bridge, every, later }: StartContext): void {
  every(SYNC_EVERY_MS, () => {
    const { reporting } = store.get().settings;
    if (reporting.sync_auto && reporting.sync_path !== "") void actions.syncLog(false);
  });
  if (store.get().settings.services.confirm_auto && !bridge.demo) later(CONFIRMATIONS_AFTER_MS, () => void actions.syncConfirmations(true));
}

/** The program's copy of what the page's storage lost: taken back into the store and the page. */
export function adoptKept(store: AppStore, kept: Record<string, string>): void {
  const read = (key: string): unknown => {
    if (isStored(key) || typeof kept[key] !== "string") return undefined;
    try {
      const value: unknown = JSON.parse(kept[key]);
      if (value === null || typeof value !== "object") return undefined;
      writeStored(key, value);
      return value;
    } catch {
      return undefined;
    }
  };
  const s = store.get();
  const log = (read(STORED.log) as LocalQso[] | undefined) ?? s.log;
  const bands = read(STORED.dxccBands) as Record<string, string[]> | undefined;
  store.set({
    log,
    dxccBands: bands ? loadEntityBands(bands, log) : s.dxccBands,
    workedGrids: (read(STORED.workedGrids) as Record<string, number> | undefined) ?? s.workedGrids,
    confirmed: (read(STORED.confirmed) as Record<string, string[]> | undefined) ?? s.confirmed,
    confirmedStates: (read(STORED.confirmedStates) as Record<string, string[]> | undefined) ?? s.confirmedStates,
  });
}
