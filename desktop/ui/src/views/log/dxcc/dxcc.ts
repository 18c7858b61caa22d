// DXCC entities ("countries") from callsigns: the longest listed prefix names the entity, with a
// few rules for calls the prefixes alone get wrong. The tables are data (dxccTable.json, whose
// "source" says where they come from); the maps are built once, when the page loads.

import TABLE from "./dxccTable.json";

/** Callsign parts that say how a station operates, never where. */
const PORTABLE_SUFFIXES = new Set(["P", "M", "MM", "AM", "QRP", "QRPP", "A", "B", "LH", "LGT", "T", "R", "J"]);

/** "AA-AK" gives AA, AB … AK: the left side's stem with each last character up to the right side's last. */
export function expandRange(token: string): string[] {
  const m = /^([A-Z0-9]+)-([A-Z0-9]+)$/.exec(token);
  if (!m) return [token];
  const [, left, right] = m;
  const stem = left.slice(0, -1);
  const from = left.charCodeAt(left.length - 1);
  const to = right.charCodeAt(right.length - 1);
  const out: string[] = [];
  for (let c = from; c <= to; c++) out.push(stem + String.fromCharCode(c));
  return out;
}

function buildPrefixMap(lines: readonly string[], extras: readonly (readonly string[])[]) {
  const map = new Map<string, string>();
  let longest = 0;
  const enter = (prefix: string, name: string) => {
    if (map.has(prefix)) return; // the first holder keeps a prefix
    map.set(prefix, name);
    longest = Math.max(longest, prefix.length);
  };
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    const name = line.slice(0, colon).trim();
    for (const token of line.slice(colon + 1).trim().split(/\s+/)) {
      if (token) for (const prefix of expandRange(token)) enter(prefix, name);
    }
  }
  for (const [prefix, name] of extras) enter(prefix, name);
  return { map, longest };
}

const PREFIXES = buildPrefixMap(TABLE.prefixTable, TABLE.extraPrefixes);
const BY_NUMBER = new Map(Object.entries(TABLE.entityByNumber).map(([n, name]) => [Number(n), name]));
const CODE_TABLES = TABLE.countryCodes as readonly Readonly<Record<string, string | undefined>>[];

/** Every current entity, in ascending entity number. */
export const entityList: readonly string[] = [...new Set([...BY_NUMBER.entries()].sort((a, b) => a[0] - b[0]).map(([, n]) => n))];

/** The part of a callsign that names its country, upper-cased, without angle brackets. */
export function baseCall(text: string): string {
  const call = text.replace(/[<>]/g, "").trim().toUpperCase();
  if (!call.includes("/")) return call;
  const parts = call.split("/").filter((p) => p !== "");
  if (parts.length === 0) return "";
  if (parts.length === 1) return parts[0];
  const [first, second] = parts;
  if (first === "MM" && second.length > 3) return first; // operating from Scotland
  if (PORTABLE_SUFFIXES.has(second) || /^[0-9]{1,3}W?$/.test(second)) return first;
  if (PORTABLE_SUFFIXES.has(first)) return second;
  return second.length < first.length ? second : first;
}

/** The entity where the prefix alone misleads: Guantanamo's long US calls and the parts of Russia. */
export function refineEntity(name: string, base: string): string {
  if (name === "Guantanamo Bay") return base.length === 6 ? "USA" : name;
  if (name !== "Russia") return name;
  if (base.startsWith("RI1F")) return "Franz Josef Land";
  if (/^[A-Z]{1,2}2[FK]/.test(base)) return "Kaliningrad";
  const digit = /[0-9]/.exec(base)?.[0];
  return digit === "0" || digit === "8" || digit === "9" ? "Asiatic Russia" : "European Russia";
}

// Lists ask again for the same calls on every refresh; the answers are kept, up to a bound.
const MEMO_LIMIT = 50_000;
const memo = new Map<string, string | null>();

/** The DXCC entity of a callsign, or null. */
export function dxccOf(call: string | null | undefined): string | null {
  if (!call) return null;
  let entity = memo.get(call);
  if (entity === undefined) {
    if (memo.size >= MEMO_LIMIT) memo.clear();
    memo.set(call, (entity = lookUp(call)));
  }
  return entity;
}

function lookUp(call: string): string | null {
  const base = baseCall(call);
  if (!/^[A-Z0-9]+$/.test(base) || !/[0-9]/.test(call)) return null;
  for (let n = Math.min(PREFIXES.longest, base.length); n >= 1; n--) {
    const name = PREFIXES.map.get(base.slice(0, n));
    if (name !== undefined) return refineEntity(name, base);
  }
  return null;
}

/** The entity of a DXCC entity number (a number or numeric text), or null. */
export function entityFromNumber(value: number | string | null | undefined): string | null {
  const n = typeof value === "string" ? (value.trim() === "" ? NaN : Number(value)) : (value ?? NaN);
  if (!Number.isInteger(n) || n <= 0) return null;
  return BY_NUMBER.get(n) ?? null;
}

/** The ISO 3166-1 code of an entity (GB-ENG and the like for the home nations), or null. */
export function countryCodeOf(name: string | null | undefined): string | null {
  if (!name) return null;
  const code = CODE_TABLES.map((t) => t[name]).find((c) => c !== undefined);
  return code === undefined || code === "ZZ" ? null : code;
}
