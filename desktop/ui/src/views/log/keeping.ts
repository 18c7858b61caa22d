// The worked lists and the recent contacts kept in step in three places: the store, the page's
// storage and the program's copy in its configuration file, so a cleared browser storage loses
// nothing. One keeping per page, shared by the log's actions and the contact logger.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { AppStore } from "../../app/store";
import type { LocalQso } from "../transmit/logRecord";
import { baseCall } from "./dxcc/dxcc";
import { STORED, writeStored, type StoredKey } from "./logStorage";
import { addCallBand, addEntityBand, gridSquare } from "./worked";

export const LOG_KEPT = 2000;

export interface Keeping {
  /** Into the page's storage and the program's copy; a storage failure is shown once per run. */
  keep(key: StoredKey, value: unknown): void;
  /** A contact just logged here: into the recent list and the worked picture. */
  remember(q: LocalQso): void;
}

const keepings = new WeakMap<AppStore, Keeping>();

/** The page's keeping. */
export function keepingOf(ctx: Pick<ActionContext, "store" | "frame" | "bridge">): Keeping {
  let keeping = keepings.get(ctx.store);
  if (!keeping) keepings.set(ctx.store, (keeping = createKeeping(ctx)));
  return keeping;
}

function createKeeping({ store, frame, bridge }: Pick<ActionContext, "store" | "frame" | "bridge">): Keeping {
  let storageFailed = false;

  function keep(key: StoredKey, value: unknown) {
    const failed = writeStored(key, value);
    if (failed !== null && !storageFailed) {
      storageFailed = true;
      frame.toast("warn", `The page could not store the worked lists (${failed}). The program's own copy keeps them.`);
    }
    if (!bridge.demo) {
      bridge.qsoKeepSave(key, JSON.stringify(value)).catch((e: unknown) => frame.toast("error", `Could not keep the worked lists: ${errorText(e)}`));
    }
  }

  function remember(q: LocalQso) {
    const s = store.get();
    const log = [...s.log, q].slice(-LOG_KEPT);
    const worked = { ...s.worked, [q.call]: q.timeMs };
    // The base call too, as the log's summary gives it at the next start.
    const base = baseCall(q.call);
    if (base) worked[base] = q.timeMs;
    const dxccBands = { ...s.dxccBands };
    addEntityBand(dxccBands, q.call, q.band);
    const square = gridSquare(q.grid);
    const workedGrids = square ? { ...s.workedGrids, [square]: q.timeMs } : s.workedGrids;
    const workedBands = { ...s.workedBands };
    addCallBand(workedBands, q.call, q.band);
    keep(STORED.log, log);
    keep(STORED.dxccBands, dxccBands);
    keep(STORED.workedGrids, workedGrids);
    store.set({ log, worked, dxccBands, workedGrids, workedBands });
  }

  return { keep, remember };
}
