// The contest log's files: Cabrillo 3.0, CSV and the ADIF fields of each contact, with the names
// they are saved under.

import { CONTEST_DEFINITIONS } from "../transmit/contestDefinitions";
import type { AdifField } from "./commands";
import { CABRILLO_NAMES, contestScore, utcDate, type ContestEntry, type ContestLog } from "./rules";

const CRLF = "\r\n";

/** The log's name made safe for a file name; "contest" when nothing is left. */
export function exportBaseName(name: string): string {
  return name.replace(/[^A-Za-z0-9._-]+/g, "_").replace(/^_+|_+$/g, "") || "contest";
}

export const FILE_SUFFIX = { cabrillo: ".log", adif: "_export.adi", csv: ".csv" } as const;
export type ExportKind = keyof typeof FILE_SUFFIX;

const hhmm = (ms: number) => new Date(ms).toISOString().slice(11, 16).replace(":", "");

export interface StationFacts {
  name: string;
  qth: string;
}

export function cabrillo(log: ContestLog, version: string, station: StationFacts): string {
  const lines = [
    "START-OF-LOG: 3.0",
    `CREATED-BY: WYR Decoder ${version}`,
    `CONTEST: ${CABRILLO_NAMES[log.contest] ?? log.contest.toUpperCase()}`,
    `CALLSIGN: ${log.myCall}`,
    "CATEGORY-OPERATOR: SINGLE-OP",
    "CATEGORY-MODE: DIGI",
    "CATEGORY-POWER: LOW",
    `CLAIMED-SCORE: ${contestScore(log).claimed}`,
  ];
  if (log.myGrid !== "") lines.push(`GRID-LOCATOR: ${log.myGrid}`);
  if (station.name.trim() !== "") lines.push(`NAME: ${station.name.trim()}`);
  if (station.qth.trim() !== "") lines.push(`ADDRESS-CITY: ${station.qth.trim()}`);
  lines.push("SOAPBOX: Logged with WYR Decoder");
  for (const e of log.entries) lines.push(cabrilloQso(log, e));
  lines.push("END-OF-LOG:");
  return lines.join(CRLF) + CRLF;
}

function cabrilloQso(log: ContestLog, e: ContestEntry): string {
  const khz = String(Math.round(e.freqKhz)).padStart(5, "0");
  return `QSO: ${khz} DG ${utcDate(e.timeMs)} ${hhmm(e.timeMs)} ${log.myCall.padEnd(13)} ${e.sentExch.padEnd(10)} ${e.call.padEnd(13)} ${e.rcvdExch}`;
}

const quoted = (v: string | number) => `"${String(v).replace(/"/g, '""')}"`;

export function contestCsv(log: ContestLog): string {
  const rows = log.entries.map((e) =>
    [e.n, utcDate(e.timeMs), hhmm(e.timeMs), e.band, e.freqKhz, e.call, e.sentExch, e.rcvdExch, e.grid, e.mult ?? "", e.newMult ? "yes" : "", e.points]
      .map(quoted)
      .join(","),
  );
  return ["n,date,time_utc,band,freq_khz,call,sent,rcvd,grid,mult,new_mult,points", ...rows].map((l) => l + CRLF).join("");
}

export const contestMode = (contest: string) => CONTEST_DEFINITIONS[contest]?.modes?.[0] ?? "FT8";

/** The header of the running contest ADIF file and of the ADIF export (which adds the version). */
export function adifHeader(log: ContestLog, version: string | null): string {
  const program = version === null ? "" : `<PROGRAMVERSION:${new TextEncoder().encode(version).length}>${version} `;
  return `WYR Decoder contest log: ${log.name}${CRLF}<ADIF_VER:5>3.1.4 <PROGRAMID:11>WYR Decoder ${program}<EOH>${CRLF}`;
}

/** The fields of a contact's ADIF record, in the order they are written. */
export function contestAdifFields(log: ContestLog, e: ContestEntry): AdifField[] {
  const date = utcDate(e.timeMs).replace(/-/g, "");
  const time = new Date(e.timeMs).toISOString().slice(11, 19).replace(/:/g, "");
  const fields: AdifField[] = [
    ["CALL", e.call],
    ["QSO_DATE", date],
    ["TIME_ON", time],
    ["BAND", e.band],
    ["FREQ", (e.freqKhz / 1000).toFixed(6)],
    ["MODE", contestMode(log.contest)],
    ["CONTEST_ID", CABRILLO_NAMES[log.contest] ?? ""],
    ["STX_STRING", e.sentExch],
    ["SRX_STRING", e.rcvdExch],
    ["GRIDSQUARE", e.grid],
    ["STATION_CALLSIGN", log.myCall],
    ["MY_GRIDSQUARE", log.myGrid],
  ];
  const r = e.rcvdExch.trim().split(/\s+/);
  const s = e.sentExch.trim().split(/\s+/);
  const word = (w: string[], i: number) => w[i] ?? "";
  switch (log.contest) {
    case "field_day":
      fields.push(["CLASS", word(r, 0)], ["ARRL_SECT", word(r, 1)]);
      break;
    case "rtty_ru": {
      const serial = /^[0-9]+$/.test(word(r, 1));
      fields.push(["RST_RCVD", word(r, 0)], ["RST_SENT", word(s, 0)], [serial ? "SRX" : "STATE", word(r, 1)]);
      break;
    }
    case "darc_ft4":
      fields.push(["RST_RCVD", word(r, 0)], ["RST_SENT", word(s, 0)]);
      break;
    case "eu_vhf":
      fields.push(["RST_RCVD", word(r, 0).slice(0, 2)], ["SRX", word(r, 0).slice(2)], ["RST_SENT", word(s, 0).slice(0, 2)], ["STX", word(s, 0).slice(2)]);
      break;
  }
  return fields;
}

/** The ADIF export: header, an empty line, then each record on its own line. */
export function contestAdif(log: ContestLog, version: string, records: string[]): string {
  return adifHeader(log, version) + records.map((r) => CRLF + r).join("") + CRLF;
}
