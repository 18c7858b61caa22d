#!/usr/bin/env node
// Checks the structure of a Cabrillo 3.0 log as the WWROF's published format lays it out:
// CR LF line ends, START-OF-LOG: 3.0 first and END-OF-LOG: last, known header tags with
// values of the right form, and QSO lines of frequency, mode, date, time and the two
// call-and-exchange halves in time order. Reads a file (or standard input for "-"); prints
// each fault as "line N: text" and exits 1 when there is any.
import { readFileSync } from "node:fs";

const HEADER_TAGS = new Set([
  "CALLSIGN", "CONTEST", "CATEGORY-ASSISTED", "CATEGORY-BAND", "CATEGORY-MODE", "CATEGORY-OPERATOR",
  "CATEGORY-POWER", "CATEGORY-STATION", "CATEGORY-TIME", "CATEGORY-TRANSMITTER", "CATEGORY-OVERLAY",
  "CERTIFICATE", "CLAIMED-SCORE", "CLUB", "CREATED-BY", "EMAIL", "GRID-LOCATOR", "LOCATION", "NAME",
  "ADDRESS", "ADDRESS-CITY", "ADDRESS-STATE-PROVINCE", "ADDRESS-POSTALCODE", "ADDRESS-COUNTRY",
  "OPERATORS", "OFFTIME", "SOAPBOX", "DEBUG",
]);
const VALUES = {
  "CATEGORY-OPERATOR": ["SINGLE-OP", "MULTI-OP", "CHECKLOG"],
  "CATEGORY-MODE": ["CW", "DIGI", "FM", "RTTY", "SSB", "MIXED"],
  "CATEGORY-POWER": ["HIGH", "LOW", "QRP"],
};
const MODES = new Set(["CW", "PH", "FM", "RY", "DG"]);
const BANDS = /^(50|70|144|222|432|902|1\.2G|2\.3G|3\.4G|5\.7G|10G|24G|47G|75G|122G|134G|241G|LIGHT)$/;
const REQUIRED = ["CALLSIGN", "CONTEST", "CREATED-BY"];

export function checkCabrillo(text) {
  const faults = [];
  const fault = (n, what) => faults.push(`line ${n}: ${what}`);
  if (!text.endsWith("\r\n")) fault(0, "the last line does not end in CR LF");
  const lines = text.split("\r\n");
  if (lines.at(-1) === "") lines.pop();
  lines.forEach((l, i) => /[\r\n]/.test(l) && fault(i + 1, "a line break other than CR LF"));
  if (lines[0] !== "START-OF-LOG: 3.0") fault(1, "the log must begin with START-OF-LOG: 3.0");
  if (lines.at(-1) !== "END-OF-LOG:") fault(lines.length, "the log must end with END-OF-LOG:");
  const seen = new Set();
  let qsos = 0;
  let lastTime = "";
  for (let i = 1; i < lines.length - 1; i++) {
    const n = i + 1;
    const m = /^([A-Z-]+):(?: (.*))?$/.exec(lines[i]);
    if (!m) {
      fault(n, `not a tag line: ${JSON.stringify(lines[i])}`);
      continue;
    }
    const [, tag, value = ""] = m;
    if (tag === "QSO") {
      qsos += 1;
      const w = value.trim().split(/\s+/);
      if (w.length < 8 || w.length > 9) {
        fault(n, `a QSO line has ${w.length} fields, not 8 or 9`);
        continue;
      }
      const [freq, mode, date, time] = w;
      if (!/^\d{4,}$/.test(freq) && !BANDS.test(freq)) fault(n, `frequency ${freq} is neither kHz nor a band`);
      if (/^\d+$/.test(freq) && Number(freq) < 1800) fault(n, `frequency ${freq} kHz is below 160 m`);
      if (!MODES.has(mode)) fault(n, `mode ${mode}`);
      const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
      if (!d || new Date(`${date}T00:00:00Z`).getUTCDate() !== Number(d[3])) fault(n, `date ${date}`);
      if (!/^([01]\d|2[0-3])[0-5]\d$/.test(time)) fault(n, `time ${time}`);
      const when = `${date} ${time}`;
      if (when < lastTime) fault(n, "QSOs out of time order");
      lastTime = when;
      if (!/^[A-Z0-9/]+$/.test(w[4]) || !/^[A-Z0-9/]+$/.test(w[w.length === 9 ? 7 : 6] ?? "")) fault(n, "a call sign field is not a call");
      continue;
    }
    if (qsos > 0) fault(n, `header tag ${tag} after the QSO lines`);
    if (!HEADER_TAGS.has(tag)) fault(n, `unknown tag ${tag}`);
    if (VALUES[tag] && !VALUES[tag].includes(value)) fault(n, `${tag} cannot be ${value}`);
    if (tag === "CLAIMED-SCORE" && !/^\d+$/.test(value)) fault(n, "CLAIMED-SCORE must be a whole number");
    if (tag === "CALLSIGN" && !/^[A-Z0-9/]+$/.test(value)) fault(n, `callsign ${value}`);
    if (tag === "GRID-LOCATOR" && !/^[A-R]{2}\d{2}([A-X]{2})?$/.test(value)) fault(n, `grid ${value}`);
    seen.add(tag);
  }
  for (const tag of REQUIRED) if (!seen.has(tag)) fault(0, `${tag} is missing`);
  return faults;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const file = process.argv[2];
  if (!file) {
    console.error("usage: check-cabrillo.mjs FILE|-");
    process.exit(2);
  }
  const faults = checkCabrillo(readFileSync(file === "-" ? 0 : file, "latin1"));
  for (const f of faults) console.log(f);
  if (faults.length === 0) console.log("ok");
  process.exit(faults.length === 0 ? 0 : 1);
}
