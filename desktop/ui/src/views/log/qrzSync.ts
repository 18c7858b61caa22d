// The log against the QRZ logbook: "Get from QRZ" adds what QRZ has and the log lacks, "Send
// missing" sends what the log has and QRZ lacks. Both download the whole QRZ logbook first; a
// download that ended early is never taken for the whole logbook.

import { errorText } from "../../app/call";
import type { AdifQso } from "./adif";
import type { QsoDto, QsoPage } from "./commands";

export const NO_QRZ_KEY = "Add your QRZ Logbook API key in Settings, Online services.";

/** A QRZ copy within this of a local contact's time is the same contact. */
export const SAME_CONTACT_MS = 900_000;
const PAGE = 500;
const MAX_REFUSALS = 3;

export interface QrzSyncDeps {
  key: string;
  station: { call: string; grid: string };
  fetchAll(key: string): Promise<string>;
  /** Follows the download's events until the returned function is called. */
  listen(onProgress: (n: number) => void, onNote: (note: string) => void): () => void;
  readAdif(text: string): Promise<AdifQso[]>;
  /** Adds the contacts in order under the occurrence rule; answers how many went in. */
  qsoAddMany(qsos: QsoDto[], nths: number[]): Promise<number>;
  qsoList(offset: number): Promise<QsoPage>;
  upload(qso: QsoDto): Promise<string>;
  localCount(): Promise<number>;
  progress(text: string): void;
}

export interface SyncOutcome {
  kind: "ok" | "error";
  text: string;
  /** The contacts read from QRZ, for the worked bookkeeping. */
  contacts?: AdifQso[];
}

/** A note saying the download ended before the logbook's end. */
export const endedEarly = (note: string | null) => note !== null && /stopped|refused/.test(note);

async function download(deps: QrzSyncDeps): Promise<{ contacts: AdifQso[]; note: string | null }> {
  let note: string | null = null;
  deps.progress("asking QRZ…");
  const stop = deps.listen(
    (n) => deps.progress(`${n} downloaded`),
    (text) => void (note = text),
  );
  try {
    const text = await deps.fetchAll(deps.key);
    return { contacts: await deps.readAdif(text), note };
  } finally {
    stop();
  }
}

function localDto(q: AdifQso, station: QrzSyncDeps["station"]): QsoDto {
  return {
    id: 0,
    call: q.call,
    grid: q.grid,
    band: q.band,
    mode: q.mode || "FT8",
    freq_hz: q.freqHz || 0,
    time_ms: q.timeMs,
    rst_sent: q.rstSent,
    rst_rcvd: q.rstRcvd,
    comment: q.comment,
    my_call: q.myCall ?? station.call,
    my_grid: q.myGrid ?? station.grid,
  };
}

export async function getFromQrz(deps: QrzSyncDeps): Promise<SyncOutcome> {
  if (deps.key === "") return { kind: "error", text: `Could not get the log from QRZ: ${NO_QRZ_KEY}` };
  try {
    const { contacts, note } = await download(deps);
    // The same contact twice in one download is added twice: the occurrence number tells them apart.
    const seen = new Map<string, number>();
    const nths = contacts.map((q) => {
      const id = `${q.call}|${q.band}|${q.timeMs}|${q.mode || "FT8"}`;
      const nth = (seen.get(id) ?? 0) + 1;
      seen.set(id, nth);
      return nth;
    });
    // A part at a time: each is one save of the log, and the progress moves between them.
    let added = 0;
    for (let start = 0; start < contacts.length; start += PAGE) {
      const part = contacts.slice(start, start + PAGE).map((q) => localDto(q, deps.station));
      added += await deps.qsoAddMany(part, nths.slice(start, start + PAGE));
      deps.progress(`${start + part.length} / ${contacts.length}`);
    }
    const now = await deps.localCount();
    const early = endedEarly(note);
    let text = `Got ${contacts.length} contacts from QRZ: ${added} added, ${contacts.length - added} already in the WYR Log. WYR Log now holds ${now}.`;
    if (note !== null) text += ` (${note})`;
    if (early) text += " Press Get from QRZ again to retry (contacts already added are skipped).";
    return { kind: early ? "error" : "ok", text, contacts };
  } catch (err) {
    return { kind: "error", text: `Could not get the log from QRZ: ${errorText(err)}` };
  }
}

export async function sendMissing(deps: QrzSyncDeps): Promise<SyncOutcome> {
  if (deps.key === "") return { kind: "error", text: NO_QRZ_KEY };
  let missing: QsoDto[];
  try {
    const { contacts, note } = await download(deps);
    // Sending what a partial download did not show would send contacts QRZ already has.
    if (endedEarly(note)) return { kind: "error", text: `Nothing was sent: the download from QRZ ended early (${note}). Try again later.` };
    const times = new Map<string, number[]>();
    for (const q of contacts) {
      const id = `${q.call.toUpperCase()}|${q.band}`;
      const list = times.get(id);
      if (list) list.push(q.timeMs);
      else times.set(id, [q.timeMs]);
    }
    missing = [];
    for (let offset = 0; ; offset += PAGE) {
      const page = await deps.qsoList(offset);
      if (page.rows.length === 0) break;
      for (const row of page.rows) {
        const there = times.get(`${row.call.toUpperCase()}|${row.band}`) ?? [];
        if (!there.some((t) => Math.abs(t - row.time_ms) <= SAME_CONTACT_MS)) missing.push(row);
      }
      if (offset + PAGE >= page.total) break;
    }
  } catch (err) {
    return { kind: "error", text: errorText(err) };
  }
  if (missing.length === 0) return { kind: "ok", text: "QRZ already has every contact in the local log." };
  let sent = 0;
  let already = 0;
  let refused = 0;
  let lastError = "";
  for (let i = 0; i < missing.length && refused < MAX_REFUSALS; i++) {
    deps.progress(`${i + 1} / ${missing.length}`);
    try {
      const answer = await deps.upload(missing[i]);
      if (answer === "already in QRZ") already++;
      else sent++;
    } catch (err) {
      const text = errorText(err);
      if (/duplicate/i.test(text)) {
        already++;
      } else {
        refused++;
        lastError = text;
      }
    }
  }
  let text = `Sent ${sent} ${sent === 1 ? "contact" : "contacts"} to QRZ`;
  if (already > 0) text += `, ${already} already there`;
  text += refused > 0 ? `. Stopped after ${refused} refused: ${lastError}` : ".";
  return { kind: refused > 0 ? "error" : "ok", text };
}
