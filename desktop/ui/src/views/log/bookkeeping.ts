// The store's actions over the worked picture: the log's summary at start, the linked log file,
// contacts read from other logs, the confirmations of the QSL services, logging one contact, and
// the reset. Each keeps the page's storage and the program's copy in step with the store.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { AppState } from "../../app/parts";
import { adifRecord, bandForMhz, parseAdif } from "./adif";
import type { QsoDto } from "./commands";
import { LEGACY_WORKED_KEY, STORED, removeStored, writeStored, type StoredKey } from "./logStorage";
import { addEntityBand, gridSquare, mergeContacts, type WorkedContact, type WorkedPicture } from "./worked";

/** A contact of the front end's own list. */
export interface LocalQso {
  call: string;
  grid: string;
  rstSent: string;
  rstRcvd: string;
  timeMs: number;
  comment?: string;
  myCall: string;
  myGrid: string;
  band: string;
  freqKhz: number;
  /** FT8, FT4 or another mode in upper case; absent counts as FT8. */
  mode?: string;
  /** Entries of earlier versions' simulations: kept, never counted. */
  simulated?: boolean;
}

export type LogInput = Pick<LocalQso, "call" | "grid" | "rstSent" | "rstRcvd" | "timeMs" | "comment">;

export interface LogOptions {
  dialHz?: number;
  mode?: string;
  fromUdp?: boolean;
}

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
  logQso(contact: LogInput, options?: LogOptions): Promise<void>;
  syncLog(force: boolean): Promise<void>;
  syncConfirmations(quiet: boolean): Promise<void>;
  absorbWorked(contacts: readonly WorkedContact[]): void;
  resetLog(): Promise<void>;
  /** The log database's worked summary replaces the worked picture's start. */
  loadWorkedSummary(): Promise<void>;
}

export const LOG_KEPT = 2000;
const DUPLICATE_MS = 10 * 60_000;
const US_STATES = new Set(
  "AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY".split(" "),
);
/** The FT8 dials of the band plan in kHz; a dial within -100 … +1000 kHz of one is on that band. */
const FT8_DIALS: readonly [string, number][] = [
  ["160m", 1840], ["80m", 3573], ["60m", 5357], ["40m", 7074], ["30m", 10136], ["20m", 14074],
  ["17m", 18100], ["15m", 21074], ["12m", 24915], ["10m", 28074], ["6m", 50313],
];

function bandOfDial(khz: number): string {
  return FT8_DIALS.find(([, k]) => k - 100 <= khz && khz <= k + 1000)?.[0] ?? bandForMhz(khz / 1000);
}

function modeOf(option: string | undefined, setting: string): string {
  if (option === undefined) return setting === "FT4" ? "FT4" : "FT8";
  return option.toUpperCase();
}

const textOf = (v: unknown) => (typeof v === "string" ? v : "");

export function isDuplicate(log: readonly LocalQso[], q: Pick<LocalQso, "call" | "band" | "mode" | "timeMs">): boolean {
  const mode = q.mode || "FT8";
  return log.some(
    (e) => !e.simulated && e.call === q.call && e.band === q.band && (e.mode || "FT8") === mode && Math.abs(e.timeMs - q.timeMs) < DUPLICATE_MS,
  );
}

export function toQsoDto(q: LocalQso): QsoDto {
  return {
    id: 0,
    call: q.call,
    grid: q.grid,
    band: q.band,
    mode: q.mode || "FT8",
    freq_hz: Math.round(q.freqKhz * 1000),
    time_ms: q.timeMs,
    rst_sent: q.rstSent,
    rst_rcvd: q.rstRcvd,
    comment: q.comment ?? "",
    my_call: q.myCall,
    my_grid: q.myGrid,
  };
}

/** The worked picture of the stored contacts of the front end's own list. */
export function loadEntityBands(stored: Record<string, string[]>, log: readonly LocalQso[]): Record<string, string[]> {
  const bands = { ...stored };
  for (const q of log) if (!q.simulated) addEntityBand(bands, q.call, q.band);
  return bands;
}

export function createBookkeeping({ store, frame, bridge }: ActionContext): BookkeepingActions {
  const demo = bridge.demo;
  let storageFailed = false;

  /** Into the page's storage and the program's copy; a failure is shown once per run. */
  function keep(key: StoredKey, value: unknown) {
    const failed = writeStored(key, value);
    if (failed !== null && !storageFailed) {
      storageFailed = true;
      frame.toast("warn", `The page could not store the worked lists (${failed}). The program's own copy keeps them.`);
    }
    if (!demo) {
      bridge.qsoKeepSave(key, JSON.stringify(value)).catch((e: unknown) => frame.toast("error", `Could not keep the worked lists: ${errorText(e)}`));
    }
  }

  function setPicture(picture: WorkedPicture) {
    keep(STORED.dxccBands, picture.dxccBands);
    keep(STORED.workedGrids, picture.workedGrids);
    store.set(picture);
  }

  const picture = (s: AppState): WorkedPicture => ({ worked: s.worked, dxccBands: s.dxccBands, workedGrids: s.workedGrids });

  function seqLine(text: string) {
    store.set((s) => {
      const last = s.seq[s.seq.length - 1];
      return { seq: [...s.seq.slice(-199), { id: (last?.id ?? 0) + 1, t: Date.now(), dir: "info" as const, text }] };
    });
  }

  async function upload(target: "qrz" | "qslmaster", label: string, key: string, qso: QsoDto) {
    try {
      const answer = await bridge.svcUpload(target, key, qso);
      seqLine(`${qso.call} sent to ${label} (${answer})`);
      if (target !== "qrz") return;
      store.set((s) => ({ qrzPushed: s.qrzPushed + 1 }));
      const alerts = store.get().settings.alerts;
      if (alerts.qrz_notify) frame.toast("ok", `${label} accepted ${qso.call}`);
      if (alerts.desktop_notify) frame.notify("QRZ Logbook", `${qso.call} accepted`);
    } catch (e) {
      const text = `${label} did not take ${qso.call}: ${errorText(e)}`;
      seqLine(text);
      frame.toast("error", text);
    }
  }

  return {
    async logQso(contact, options = {}) {
      const s = store.get();
      const { settings } = s;
      let band = settings.band.name;
      let dialKhz = settings.band.dial_khz;
      if (options.dialHz !== undefined) {
        const found = bandOfDial(options.dialHz / 1000);
        if (found) [band, dialKhz] = [found, options.dialHz / 1000];
      }
      const entry: LocalQso = {
        ...contact,
        myCall: settings.station.call,
        myGrid: settings.station.grid,
        band,
        freqKhz: dialKhz,
        mode: modeOf(options.mode, settings.mode),
      };
      if (isDuplicate(s.log, entry)) {
        seqLine(`${entry.call} already logged, not logged again`);
        frame.toast("info", `${entry.call} was already logged a moment ago, so it was not logged twice.`);
        return;
      }
      // The store and storage first, so that a second call for the same contact meets the guard.
      const log = [...s.log, entry].slice(-LOG_KEPT);
      const dxccBands = { ...s.dxccBands };
      addEntityBand(dxccBands, entry.call, band);
      const workedGrids = { ...s.workedGrids };
      const square = gridSquare(entry.grid);
      if (square) workedGrids[square] = entry.timeMs;
      keep(STORED.log, log);
      keep(STORED.dxccBands, dxccBands);
      keep(STORED.workedGrids, workedGrids);
      store.set({ log, worked: { ...s.worked, [entry.call]: entry.timeMs }, dxccBands, workedGrids });

      const adif = adifRecord(entry);
      const dir = settings.reporting.adif_dir.trim();
      let where: string;
      try {
        where = await bridge.logQso(adif, dir || null);
      } catch (e) {
        frame.toast("error", `Could not write the ADIF log: ${errorText(e)}`);
        return;
      }
      const qso = toQsoDto(entry);
      const ignore = () => undefined;
      bridge.qsoAdd(qso).catch(ignore);
      if (!demo) bridge.wyrlogQueue(qso).catch(ignore);
      if (!options.fromUdp) {
        bridge
          .sendQsoLogged({
            call: qso.call, grid: qso.grid, dial_hz: qso.freq_hz, mode: qso.mode, rst_sent: qso.rst_sent, rst_rcvd: qso.rst_rcvd,
            my_call: qso.my_call, my_grid: qso.my_grid, comments: qso.comment, time_on_ms: qso.time_ms, time_off_ms: qso.time_ms, adif,
          })
          .catch(ignore);
      }
      if (!demo) {
        const sv = settings.services;
        const qrzKey = sv.qrz_key.trim();
        if (sv.qrz_upload && qrzKey) void upload("qrz", "QRZ Logbook", qrzKey, qso);
        else if (qrzKey) seqLine(`${qso.call} was not sent to QRZ: "Send each logged contact to QRZ" is off in Settings, Online services`);
        if (sv.qslmaster_upload && sv.qslmaster_key.trim()) void upload("qslmaster", "QSL Master", sv.qslmaster_key.trim(), qso);
      }
      frame.toast("ok", `Logged ${entry.call} (${where})`);
    },

    async syncLog(force) {
      const path = store.get().settings.reporting.sync_path.trim();
      if (!path) return;
      const before = store.get().logSync;
      const since = before && before.path === path && !force ? before.mtime : null;
      try {
        const read = await bridge.readLogFile(path, since);
        if (!read.changed) return;
        const contacts = parseAdif(read.content ?? "");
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
      store.set({ log: [], worked: {}, dxccBands: {}, workedGrids: {}, logSync: null });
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
