// One page of the online logbook as `wyrlog_fetch` hands it on unread, and the loop that sends
// the whole local log to it in pages of 500.
import type { Json, JsonObject } from "../../app/call";
import type { QsoDto } from "../log/commands";
import { adifBandOfMhz } from "../transmit/bandPlan";

export interface WyrlogRow {
  call: string;
  grid: string;
  band: string;
  mode: string;
  freq_hz: number;
  time_ms: number;
  rst_sent: string;
  rst_rcvd: string;
  comment: string;
}

export interface WyrlogPage {
  rows: WyrlogRow[];
  /** The id of each row, 0 when it has none. */
  ids: number[];
  /** The after-id of the next page, when the service named one. */
  next: number | null;
}

const LIST_MEMBERS = ["qsos", "contacts", "items", "data", "results"];

function text(value: Json | undefined): string {
  if (typeof value === "string") return value;
  if (typeof value === "number") return String(value);
  return "";
}

function numberOf(value: Json | undefined): number | null {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : null;
}

function digits(part: string): number | null {
  return part === "" ? 0 : /^\d+$/.test(part) ? Number(part) : null;
}

function rowOf(item: JsonObject): WyrlogRow | null {
  const call = (text(item.callsign) || text(item.call)).trim().toUpperCase();
  const date = (text(item.date) || text(item.qso_date)).replace(/-/g, "");
  const time = (text(item.time) || text(item.time_on)).replace(/:/g, "");
  if (call === "" || date.length < 8) return null;
  const parts = [date.slice(0, 4), date.slice(4, 6), date.slice(6, 8), time.slice(0, 2), time.slice(2, 4), time.slice(4, 6)];
  const [year, month, day, hour, minute, second] = parts.map(digits);
  if ([year, month, day, hour, minute, second].some((p) => p === null)) return null;
  const time_ms = Date.UTC(year!, month! - 1, day!, hour!, minute!, second!);
  const freq = numberOf(item.freq) ?? 0;
  return {
    call,
    grid: (text(item.grid) || text(item.gridsquare)).toUpperCase(),
    band: text(item.band) || (freq !== 0 ? adifBandOfMhz(freq) : ""),
    mode: (text(item.mode) || "FT8").toUpperCase(),
    freq_hz: Math.round(freq * 1_000_000),
    time_ms,
    rst_sent: text(item.rst_sent),
    rst_rcvd: text(item.rst_rcvd),
    comment: text(item.notes) || text(item.comment),
  };
}

/** The contacts and the next cursor of one `wyrlog_fetch` answer. */
export function readWyrlogPage(answer: Json): WyrlogPage {
  const object = answer !== null && typeof answer === "object" && !Array.isArray(answer) ? answer : null;
  const list = Array.isArray(answer) ? answer : (LIST_MEMBERS.map((m) => object?.[m]).find(Array.isArray) as Json[] | undefined) ?? [];
  const page: WyrlogPage = { rows: [], ids: [], next: null };
  for (const item of list) {
    if (item === null || typeof item !== "object" || Array.isArray(item)) continue;
    const row = rowOf(item);
    if (!row) continue;
    page.rows.push(row);
    page.ids.push(numberOf(item.id) ?? 0);
  }
  const next = numberOf(object?.next_after_id);
  page.next = next !== null && next > 0 ? next : null;
  return page;
}

export interface SendSums {
  added: number;
  already: number;
  skipped: number;
  total: number;
}

export interface LogPager {
  qsoList(search: string, limit: number, offset: number, sort?: string, desc?: boolean): Promise<{ total: number; rows: QsoDto[] }>;
  wyrlogSendBatch(qsos: QsoDto[]): Promise<[number, number, number]>;
}

/** Sends the whole local log, oldest first, one page of 500 after the other; `progress` gets
 *  the contacts sent so far and the total after each page. A failure ends it at once. */
export async function sendWholeLog(bridge: LogPager, progress: (done: number, total: number) => void): Promise<SendSums> {
  const sums: SendSums = { added: 0, already: 0, skipped: 0, total: 0 };
  for (let offset = 0; ; ) {
    const page = await bridge.qsoList("", 500, offset, "time", false);
    sums.total = page.total;
    if (page.rows.length === 0) break;
    const [added, already, skipped] = await bridge.wyrlogSendBatch(page.rows);
    sums.added += added;
    sums.already += already;
    sums.skipped += skipped;
    offset += page.rows.length;
    progress(Math.min(offset, page.total), page.total);
    if (offset >= page.total) break;
  }
  return sums;
}
