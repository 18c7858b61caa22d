// The page's ADIF reader, for other programs' logs that count as worked (the logbook link).
// Every ADIF the program writes comes from the back end's one writer. The reader makes one
// pass over the text: lengths count UTF-8 bytes as ADIF says, or characters as some programs
// count them.

import { adifBandOfMhz } from "../transmit/bandPlan";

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
  /** The own station of the record, when it names it. */
  myCall?: string;
  myGrid?: string;
}

const isNameChar = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
const isDigit = (c: number) => c >= 48 && c <= 57;
const isLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
const isWhite = (c: number) => c === 32 || (c >= 9 && c <= 13);
const LT = 60;
const GT = 62;
const COLON = 58;

/** UTF-8 bytes and UTF-16 units of the code point at `i`. */
function codePointAt(text: string, i: number): { bytes: number; units: number } {
  const cp = text.codePointAt(i) ?? 0;
  if (cp < 0x80) return { bytes: 1, units: 1 };
  if (cp < 0x800) return { bytes: 2, units: 1 };
  if (cp < 0x10000) return { bytes: 3, units: 1 };
  return { bytes: 4, units: 2 };
}

/** Where a value of `length` starting at `start` ends: counted in UTF-8 bytes when that count
 *  ends on a character followed by "<", white space or the end, else in characters. */
function valueEnd(text: string, start: number, length: number): number {
  let i = start;
  let bytes = 0;
  while (bytes < length && i < text.length) {
    const c = codePointAt(text, i);
    bytes += c.bytes;
    i += c.units;
  }
  if (bytes === length && (i >= text.length || text.charCodeAt(i) === LT || isWhite(text.charCodeAt(i)))) return i;
  i = start;
  for (let k = 0; k < length && i < text.length; k++) i += codePointAt(text, i).units;
  return i;
}

interface Tag {
  name: string;
  /** null for a tag without a value (EOR, EOH). */
  length: number | null;
  end: number;
}

/** The tag at text[at] === "<", or the index to search on from. The scanned characters hold no
 *  "<", so each is scanned once however many tags are broken. */
function scanTag(text: string, at: number): Tag | number {
  const n = text.length;
  let i = at + 1;
  while (i < n && isNameChar(text.charCodeAt(i))) i++;
  if (i === at + 1 || i >= n) return i;
  const name = text.slice(at + 1, i);
  if (text.charCodeAt(i) === GT) return { name, length: null, end: i + 1 };
  if (text.charCodeAt(i) !== COLON) return i;
  const digits = ++i;
  while (i < n && isDigit(text.charCodeAt(i))) i++;
  if (i === digits || i >= n) return i;
  const length = Number(text.slice(digits, i));
  if (text.charCodeAt(i) === COLON) {
    i++;
    while (i < n && isLetter(text.charCodeAt(i))) i++;
  }
  if (i >= n || text.charCodeAt(i) !== GT) return i;
  return { name, length, end: i + 1 };
}

/** The records of the text after its header, each a map of lower-case names to values. */
export function readAdifFields(text: string): Map<string, string>[] {
  const eoh = /<eoh>/i.exec(text);
  let pos = eoh ? eoh.index + eoh[0].length : 0;
  const records: Map<string, string>[] = [];
  let current = new Map<string, string>();
  for (;;) {
    const at = text.indexOf("<", pos);
    if (at < 0) break;
    const tag = scanTag(text, at);
    if (typeof tag === "number") {
      pos = tag;
      continue;
    }
    pos = tag.end;
    if (tag.length === null) {
      if (tag.name.toLowerCase() === "eor") {
        records.push(current);
        current = new Map();
      }
      continue;
    }
    const end = valueEnd(text, tag.end, tag.length);
    current.set(tag.name.toLowerCase(), text.slice(tag.end, end));
    pos = end;
  }
  if (current.size > 0) records.push(current);
  return records;
}

function timeOf(date: string, time: string): number {
  if (!/^\d{8}$/.test(date)) return 0;
  const t = time.padEnd(6, "0");
  const n = (s: string, a: number, b: number) => Number(s.slice(a, b));
  const ms = Date.UTC(n(date, 0, 4), n(date, 4, 6) - 1, n(date, 6, 8), n(t, 0, 2), n(t, 2, 4), n(t, 4, 6));
  return Number.isFinite(ms) ? ms : 0;
}

/** The mode as the log names it: ADIF's MFSK and SSB carry it in SUBMODE (FT4, USB, LSB). */
function logMode(mode: string, submode: string): string {
  if (submode !== "" && (mode === "MFSK" || (mode === "SSB" && (submode === "USB" || submode === "LSB")))) return submode;
  return mode;
}

/** The contacts of an ADIF text, in the text's order. */
export function parseAdif(text: string): AdifQso[] {
  const out: AdifQso[] = [];
  for (const f of readAdifFields(text)) {
    const get = (name: string) => (f.get(name) ?? "").trim();
    const call = get("call").toUpperCase();
    if (!call) continue;
    const mhz = /^\d+(\.\d*)?|^\.\d+/.exec(get("freq"));
    const freqMhz = mhz ? Number(mhz[0]) : NaN;
    const qso: AdifQso = {
      call,
      band: get("band").toLowerCase() || (Number.isFinite(freqMhz) ? adifBandOfMhz(freqMhz) : ""),
      mode: logMode(get("mode").toUpperCase(), get("submode").toUpperCase()),
      timeMs: timeOf(get("qso_date"), get("time_on") || "000000"),
      grid: get("gridsquare").toUpperCase(),
      freqHz: Number.isFinite(freqMhz) ? Math.round(freqMhz * 1_000_000) : 0,
      rstSent: get("rst_sent"),
      rstRcvd: get("rst_rcvd"),
      comment: get("comment"),
    };
    const country = get("country");
    if (country) qso.country = country;
    const myCall = (get("station_callsign") || get("operator")).toUpperCase();
    if (myCall) qso.myCall = myCall;
    const myGrid = get("my_gridsquare").toUpperCase();
    if (myGrid) qso.myGrid = myGrid;
    if (/^\d+$/.test(get("dxcc"))) qso.dxcc = Number(get("dxcc"));
    out.push(qso);
  }
  return out;
}
