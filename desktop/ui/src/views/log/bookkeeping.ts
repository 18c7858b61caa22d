// The store's actions over the worked picture: the log's summary at start, the linked log file,
// contacts read from other logs, the confirmations of the QSL services, and the reset. Each keeps
// the page's storage and the program's copy in step with the store; a contact logged here comes
// in through the contact logger.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { AppState } from "../../app/joined";
import type { LocalQso } from "../transmit/logRecord";
import { parseAdifAside } from "./adifAside";
import { keepingOf } from "./keeping";
import { LEGACY_WORKED_KEY, STORED, removeStored } from "./logStorage";
import { addEntityBand, mergeContacts, type WorkedContact, type WorkedPicture } from "./worked";

export interface LogSync {
  path: string;
  mtime: number;
  count: number;
  at: number;
  error: string | null;
}

export interface ConfirmSync {
  at: number;
  busy: boolean;
  counts: Record<string, number>;
  errors: Record<string, string>;
}

export interface BookkeepingActions {
  syncLog(force: boolean): Promise<void>;
  syncConfirmations(quiet: boolean): Promise<void>;
  absorbWorked(contacts: readonly WorkedContact[]): void;
  resetLog(): Promise<void>;
  /** The log database's worked summary replaces the worked picture's start. */
  loadWorkedSummary(): Promise<void>;
}

const US_STATES = new Set(
  "AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY".split(" "),
);
const textOf = (v: unknown) => (typeof v === "string" ? v : "");

/** The worked picture of the stored contacts of the front end's own list. */
export function loadEntityBands(stored: Record<string, string[]>, log: readonly LocalQso[]): Record<string, string[]> {
  const bands = { ...stored };
  for (const q of log) if (!q.simulated) addEntityBand(bands, q.call, q.band);
  return bands;
}

/** The (call, band) pairs of the confirmations. */
const confirmedPairs = (confirmed: Record<string, string[]>) => Object.values(confirmed).reduce((n, bands) => n + bands.length, 0);

export function createBookkeeping({ store, frame, bridge, page }: ActionContext): BookkeepingActions {
  const demo = bridge.demo;
  const { keep } = keepingOf({ store, frame, bridge });

  function setPicture(picture: WorkedPicture) {
    keep(STORED.dxccBands, picture.dxccBands);
    keep(STORED.workedGrids, picture.workedGrids);
    store.set(picture);
  }

  const picture = (s: AppState): WorkedPicture => ({
    worked: s.worked,
    dxccBands: s.dxccBands,
    workedGrids: s.workedGrids,
    workedBands: s.workedBands,
  });

  return {
    async syncLog(force) {
      const path = store.get().settings.reporting.sync_path.trim();
      if (!path) return;
      const before = store.get().logSync;
      const since = before && before.path === path && !force ? before.mtime : null;
      try {
        const read = await bridge.readLogFile(path, since);
        if (!read.changed) return;
        const contacts = await parseAdifAside(read.content ?? "");
        setPicture(mergeContacts(picture(store.get()), contacts));
        store.set({ logSync: { path, mtime: read.mtime_ms ?? 0, count: contacts.length, at: Date.now(), error: null } });
        if (force || !before || before.path !== path) frame.toast("ok", `Read ${contacts.length} contacts from your log`);
      } catch (e) {
        const error = errorText(e);
        store.set({ logSync: { path, mtime: 0, count: 0, at: Date.now(), error } });
        if (force) frame.toast("error", `Could not read the log: ${error}`);
      }
    },

    async syncConfirmations(quiet) {
      const sv = store.get().settings.services;
      const sources: [string, string, string][] = [];
      if (sv.qrz_key.trim()) sources.push(["qrz", sv.qrz_key.trim(), ""]);
      if (sv.lotw_user.trim() && sv.lotw_pass) sources.push(["lotw", sv.lotw_user.trim(), sv.lotw_pass]);
      if (sv.eqsl_user.trim() && sv.eqsl_pass) sources.push(["eqsl", sv.eqsl_user.trim(), sv.eqsl_pass]);
      if (sources.length === 0) {
        if (!quiet) frame.toast("info", "No confirmation service is set up. Add QRZ, LoTW or eQSL in Settings, Online services.");
        return;
      }
      if (store.get().confirmSync?.busy) return;
      store.set({ confirmSync: { at: Date.now(), busy: true, counts: {}, errors: {} } });
      const confirmed: Record<string, string[]> = { ...store.get().confirmed };
      const before = confirmedPairs(confirmed);
      const states: Record<string, string[]> = { ...store.get().confirmedStates };
      const counts: Record<string, number> = {};
      const errors: Record<string, string> = {};
      const addTo = (map: Record<string, string[]>, key: string, value: string) => {
        const list = map[key] ?? [];
        if (!list.includes(value)) map[key] = [...list, value];
      };
      for (const [source, a, b] of sources) {
        try {
          const records = await bridge.svcConfirmed(source, a, b, null);
          counts[source] = records.length;
          for (const r of records) {
            const call = textOf(r.call);
            if (!call) continue;
            addTo(confirmed, call, textOf(r.band).toLowerCase() || "?");
            const state = textOf(r.state).trim().toUpperCase();
            if (US_STATES.has(state)) addTo(states, state, call);
          }
        } catch (e) {
          errors[source] = errorText(e);
        }
      }
      keep(STORED.confirmed, confirmed);
      keep(STORED.confirmedStates, states);
      store.set({ confirmed, confirmedStates: states, confirmSync: { at: Date.now(), busy: false, counts, errors } });
      const failed = Object.entries(errors);
      if (failed.length > 0) frame.toast("error", `Confirmations: ${failed.map(([src, t]) => `${src.toUpperCase()}: ${t}`).join("; ")}`);
      else if (!quiet) frame.toast("ok", `Confirmations updated (${Object.entries(counts).map(([src, n]) => `${src.toUpperCase()} ${n}`).join(", ")})`);
      // The first update ever only learns what was confirmed before; it raises nothing.
      if (before > 0 && confirmedPairs(confirmed) > before) {
        const s = store.get().settings;
        void page().raiseAlert(s.alerts, "confirmed", { band: s.band.name }).catch(() => undefined);
      }
    },

    absorbWorked(contacts) {
      setPicture(mergeContacts(picture(store.get()), contacts));
    },

    async resetLog() {
      if (!demo) {
        try {
          await bridge.qsoClear();
        } catch (e) {
          frame.toast("error", `Could not clear the log: ${errorText(e)}`);
          return;
        }
      }
      for (const key of [STORED.log, LEGACY_WORKED_KEY, STORED.dxccBands, STORED.workedGrids]) removeStored(key);
      if (!demo) {
        const ignore = () => undefined;
        for (const key of [STORED.log, STORED.dxccBands, STORED.workedGrids]) bridge.qsoKeepSave(key, null).catch(ignore);
      }
      frame.changeSettings((d) => void (d.reporting.sync_path = ""));
      store.set({ log: [], worked: {}, dxccBands: {}, workedGrids: {}, workedBands: {}, logSync: null });
      frame.toast("ok", "Log reset. Your backup .adi file was not touched.");
    },

    async loadWorkedSummary() {
      removeStored(LEGACY_WORKED_KEY);
      if (demo) return;
      try {
        const rows = await bridge.qsoWorkedSummary();
        if (rows.length === 0) return;
        const contacts = rows.map(([call, band, grid, timeMs]) => ({ call, band, grid, timeMs }));
        store.set(mergeContacts(picture(store.get()), contacts));
      } catch {
        // The worked picture starts from what the page stored.
      }
    },
  };
}
