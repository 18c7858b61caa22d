// ADIF in the front end: the record of one logged contact, and the reader of other programs' logs.

import { adifBandOfMhz } from "../transmit/bandPlan";

/** A contact of the front end's own list, as a record is made from it. */
export interface AdifContact {
  call: string;
  grid?: string;
  band?: string;
  freqKhz?: number;
  mode?: string;
  rstSent?: string;
  rstRcvd?: string;
  myCall?: string;
  myGrid?: string;
  comment?: string;
  timeMs: number;
}

/** A contact read from ADIF text. */
export interface AdifQso {
  call: string;
  band: string;
  mode: string;
  /** 0 when the date is missing or malformed. */
  timeMs: number;
  grid: string;
  freqHz: number;
  rstSent: string;
  rstRcvd: string;
  comment: string;
  country?: string;
  dxcc?: number;
}

const two = (n: number) => String(n).padStart(2, "0");

function field(name: string, value: string | number | undefined): string {
  if (value === undefined || value === "") return "";
  const text = String(value);
  return `<${name}:${text.length}>${text} `;
}

/** One ADIF record, without header or line break. */
export function adifRecord(c: AdifContact): string {
  const d = new Date(c.timeMs);
  return (
    field("CALL", c.call) +
    field("QSO_DATE", `${d.getUTCFullYear()}${two(d.getUTCMonth() + 1)}${two(d.getUTCDate())}`) +
    field("TIME_ON", `${two(d.getUTCHours())}${two(d.getUTCMinutes())}${two(d.getUTCSeconds())}`) +
    field("BAND", c.band) +
    field("FREQ", ((c.freqKhz ?? 0) / 1000).toFixed(6)) +
    field("MODE", c.mode || "FT8") +
    field("RST_SENT", c.rstSent) +
    field("RST_RCVD", c.rstRcvd) +
    field("GRIDSQUARE", c.grid) +
    field("STATION_CALLSIGN", c.myCall) +
    field("MY_GRIDSQUARE", c.myGrid) +
    field("COMMENT", c.comment) +
    "<EOR>"
  );
}

function readFields(piece: string): Map<string, string> {
  const fields = new Map<string, string>();
  const tag = /<([A-Za-z0-9_]+):(\d+)(?::[^>]*)?>/g;
  let m: RegExpExecArray | null;
  while ((m = tag.exec(piece)) !== null) {
    const start = m.index + m[0].length;
    const value = piece.slice(start, start + Number(m[2]));
    fields.set(m[1].toLowerCase(), value);
    tag.lastIndex = start + value.length;
  }
  return fields;
}

function timeOf(date: string, time: string): number {
  if (!/^\d{8}$/.test(date)) return 0;
  const t = time.padEnd(6, "0");
  const n = (s: string, a: number, b: number) => Number(s.slice(a, b));
  const ms = Date.UTC(n(date, 0, 4), n(date, 4, 6) - 1, n(date, 6, 8), n(t, 0, 2), n(t, 2, 4), n(t, 4, 6));
  return Number.isFinite(ms) ? ms : 0;
}

/** The contacts of an ADIF text, in the text's order. */
export function parseAdif(text: string): AdifQso[] {
  const eoh = /<eoh>/i.exec(text);
  const body = eoh ? text.slice(eoh.index + eoh[0].length) : text;
  const out: AdifQso[] = [];
  for (const piece of body.split(/<eor>/i)) {
    const f = readFields(piece);
    const get = (name: string) => (f.get(name) ?? "").trim();
    const call = get("call").toUpperCase();
    if (!call) continue;
    const mhz = /^\d+(\.\d*)?|^\.\d+/.exec(get("freq"));
    const freqMhz = mhz ? Number(mhz[0]) : NaN;
    const qso: AdifQso = {
      call,
      band: get("band").toLowerCase() || (Number.isFinite(freqMhz) ? adifBandOfMhz(freqMhz) : ""),
      mode: get("mode").toUpperCase(),
      timeMs: timeOf(get("qso_date"), get("time_on") || "000000"),
      grid: get("gridsquare").toUpperCase(),
      freqHz: Number.isFinite(freqMhz) ? Math.round(freqMhz * 1_000_000) : 0,
      rstSent: get("rst_sent"),
      rstRcvd: get("rst_rcvd"),
      comment: get("comment"),
    };
    const country = get("country");
    if (country) qso.country = country;
    if (/^\d+$/.test(get("dxcc"))) qso.dxcc = Number(get("dxcc"));
    out.push(qso);
  }
  return out;
}
