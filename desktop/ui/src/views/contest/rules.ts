// The contests' rules: what each one sends, the checks before a log starts, the CQ tag, and how a
// contact is scored. Pure functions over a contest log; the store's actions apply them.

import { gridDistanceKm } from "../log/locator";
import type { ContestExchange, ContestSettings } from "../log/settings";
import { CONTEST_DEFINITIONS } from "../transmit/contestDefinitions";

/** The organisers' names, as Cabrillo and ADIF carry them. */
export const CABRILLO_NAMES: Readonly<Record<string, string>> = {
  na_vhf: "ARRL-VHF",
  eu_vhf: "IARU-R1-VHF",
  field_day: "ARRL-FIELD-DAY",
  rtty_ru: "ARRL-RTTY",
  ww_digi: "WW-DIGI",
  darc_ft4: "DARC-FT4",
};

export const EXCHANGE_SHOWN: Readonly<Record<string, string>> = {
  na_vhf: "4-character grid",
  eu_vhf: "59 + serial + 6-character locator",
  field_day: "class (e.g. 3A) + section",
  rtty_ru: "599 + state/province or serial",
  ww_digi: "4-character grid",
  darc_ft4: "signal report (SNR) + 4-character locator",
};

export const FD_SECTIONS: readonly string[] = (
  "AB AK AL AR AZ BC CO CT DE EB EMA ENY EPA EWA GA GH IA ID IL IN KS KY LA LAX NS MB MDC ME MI MN MO MS MT NC ND NE NFL NH " +
  "NL NLI NM NNJ NNY TER NTX NV OH OK ONE ONN ONS OR ORG PAC PR QC RI SB SC SCV SD SDG SF SFL SJV SK SNJ STX SV TN UT VA VI " +
  "VT WCF WI WMA WNY WPA WTX WV WWA WY DX PE NB"
).split(" ");

export const RU_STATES: readonly string[] = (
  "AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA RI SC " +
  "SD TN TX UT VT VA WA WV WI WY NB NS QC ON MB SK AB BC NWT NF LB NU YT PEI DC DR FR GD GR OV ZH ZL"
).split(" ");

/** The states and provinces the window offers (up to PEI); all of them are accepted. */
export const RU_STATES_OFFERED = RU_STATES.slice(0, RU_STATES.indexOf("PEI") + 1);

export interface ContestEntry {
  n: number;
  timeMs: number;
  call: string;
  band: string;
  freqKhz: number;
  sentExch: string;
  rcvdExch: string;
  grid: string;
  mult: string | null;
  points: number;
  newMult: boolean;
}

export interface ContestLog {
  id: string;
  contest: string;
  name: string;
  startedMs: number;
  endedMs: number | null;
  myCall: string;
  myGrid: string;
  exch: ContestExchange;
  nextSerial: number;
  entries: ContestEntry[];
  windowStartMs?: number;
  windowEndMs?: number;
}

const GRID4 = /^[A-R]{2}[0-9]{2}/i;
const GRID6 = /^[A-R]{2}[0-9]{2}[A-X]{2}$/i;
const FD_CLASS = /^([1-9]|[12][0-9]|3[0-2])[A-F]$/i;

export const isStandardContest = (id: string) => CONTEST_DEFINITIONS[id]?.standard === true;

const serialText = (s: number, digits: number) => String(s).padStart(digits, "0");

/** The exchange sent with serial `s`. */
export function sentExchange(log: Pick<ContestLog, "contest" | "myGrid" | "exch">, s: number): string {
  const { exch } = log;
  switch (log.contest) {
    case "eu_vhf": {
      const loc = (exch.grid6.trim() || log.myGrid).slice(0, 6).toUpperCase();
      return `59${serialText(s, exch.serial_digits === 3 ? 3 : 4)} ${loc}`;
    }
    case "field_day":
      return `${exch.fd_class.trim().toUpperCase()} ${exch.fd_section.trim().toUpperCase()}`;
    case "rtty_ru":
      return `599 ${exch.ru_state.trim().toUpperCase() || serialText(s, 4)}`;
    default:
      return log.myGrid.slice(0, 4).toUpperCase();
  }
}

/** The reason a contest cannot start with these settings, or null. */
export function validateContest(type: string, station: { call: string; grid: string }, exch: ContestExchange): string | null {
  if (type === "none" || !(type in CONTEST_DEFINITIONS)) return "Choose a contest.";
  if (station.call.trim() === "") return "Set your callsign in Settings > Station first.";
  const grid = station.grid.trim();
  if (["na_vhf", "ww_digi", "darc_ft4", "eu_vhf"].includes(type) && !GRID4.test(grid)) return "Set your grid in Settings > Station first.";
  if (type === "eu_vhf" && !GRID6.test((exch.grid6.trim() || grid).trim())) return "EU VHF needs a 6-character locator (for example IO85TK).";
  if (type === "field_day") {
    if (!FD_CLASS.test(exch.fd_class.trim()))
      return "Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A.";
    if (!FD_SECTIONS.includes(exch.fd_section.trim().toUpperCase())) return "Choose your ARRL/RAC section.";
  }
  if (type === "rtty_ru") {
    const state = exch.ru_state.trim().toUpperCase();
    if (state !== "" && !RU_STATES.includes(state)) return "State/province not recognised. Leave it empty to send a serial number.";
  }
  return null;
}

/** Whether the CQ tag is switched on for the contest. */
export function cqTagOn(contest: Pick<ContestSettings, "cq_tag">, id: string): boolean {
  const entry = contest.cq_tag[id];
  return entry ? entry.on : !isStandardContest(id);
}

/** The text the tag would have, before the check that it is usable. */
export function cqTagText(contest: Pick<ContestSettings, "cq_tag">, id: string): string {
  return ((contest.cq_tag[id]?.text ?? "").trim() || (CONTEST_DEFINITIONS[id]?.cqTag ?? "")).toUpperCase();
}

/** The CQ tag sent: empty when off or not 1 to 4 letters. */
export function cqTag(contest: Pick<ContestSettings, "cq_tag">, id: string): string {
  if (!cqTagOn(contest, id)) return "";
  const text = cqTagText(contest, id);
  return /^[A-Z]{1,4}$/.test(text) ? text : "";
}

/** A tag typed by the user: letters only, at most four. */
export function cleanCqTag(text: string): string {
  return text.toUpperCase().replace(/[^A-Z]/g, "").slice(0, 4);
}

const PORTABLE_PARTS = new Set(["P", "M", "MM", "AM", "QRP", "T", "A", "LH", "R"]);

/** The prefix the DARC contest counts as a multiplier, or "". */
export function darcPrefix(call: string): string {
  const parts = call.toUpperCase().split("/").filter((p) => p !== "" && !PORTABLE_PARTS.has(p));
  if (parts.length === 0) return "";
  let part = parts[0];
  if (parts.length > 1) {
    const shortest = parts.reduce((a, b) => (b.length < a.length ? b : a));
    part = shortest.length <= 3 ? (/[0-9]/.test(shortest) ? shortest : `${shortest}0`) : parts[0];
  }
  const m = /^(.*[0-9])[A-Z]*$/.exec(part);
  return m ? m[1] : part;
}

const words = (text: string) => text.trim().split(/\s+/).filter(Boolean);

/** The grid word of a received exchange, upper-cased, or "". */
export function exchangeGrid(contest: string, rcvd: string): string {
  const w = words(rcvd);
  if (contest === "eu_vhf" || contest === "darc_ft4") return (w[1] ?? "").toUpperCase();
  if (contest === "na_vhf" || contest === "ww_digi") return (w[0] ?? "").toUpperCase();
  return "";
}

/** The multiplier a contact counts for, or null. */
export function multiplierOf(contest: string, call: string, grid: string, rcvd: string): string | null {
  const w = words(rcvd.toUpperCase());
  let m = "";
  switch (contest) {
    case "darc_ft4":
      m = darcPrefix(call);
      break;
    case "na_vhf":
    case "ww_digi":
      m = (grid || w[0] || "").slice(0, 4);
      break;
    case "eu_vhf":
      m = (grid || w[1] || "").slice(0, 4);
      break;
    case "field_day":
      m = w[1] ?? "";
      break;
    case "rtty_ru":
      m = w[1] !== undefined && !/^[0-9]+$/.test(w[1]) ? w[1] : "";
      break;
  }
  return m === "" ? null : m.toUpperCase();
}

export function pointsOf(contest: string, myGrid: string, grid: string): number {
  if (contest === "field_day") return 2;
  if (contest === "eu_vhf") return Math.max(1, gridDistanceKm(myGrid, grid) ?? 1);
  return 1;
}

export const isDupe = (log: Pick<ContestLog, "entries">, call: string, band: string) => {
  const upper = call.trim().toUpperCase();
  return log.entries.some((e) => e.call.toUpperCase() === upper && e.band === band);
};

/** Whether the station would bring a new multiplier on the band. */
export function isNewMult(log: ContestLog, call: string, band: string, grid: string, rcvd: string): boolean {
  if (isDupe(log, call, band)) return false;
  const m = multiplierOf(log.contest, call.toUpperCase(), grid.toUpperCase(), rcvd);
  return m !== null && !log.entries.some((e) => e.band === band && e.mult === m);
}

export interface ContestQsoInput {
  timeMs: number;
  call: string;
  rcvdExch: string;
  sentExch?: string;
  grid?: string;
}

export type LogOutcome = { ok: true; log: ContestLog; entry: ContestEntry } | { ok: false; warning: string };

/** The log with one more contact on the band and dial, or the reason it is refused. */
export function addContestQso(log: ContestLog, q: ContestQsoInput, band: string, freqKhz: number): LogOutcome {
  const call = q.call.trim().toUpperCase();
  if (call === "") return { ok: false, warning: "Enter a callsign." };
  const rcvd = q.rcvdExch.trim().toUpperCase();
  if (rcvd === "") return { ok: false, warning: "Enter the exchange you received." };
  if (isDupe(log, call, band)) return { ok: false, warning: `${call} is already in the log on ${band}.` };
  const sent = q.sentExch?.trim() || sentExchange(log, log.nextSerial);
  const grid = (q.grid?.trim() || exchangeGrid(log.contest, rcvd)).toUpperCase();
  const mult = multiplierOf(log.contest, call, grid, rcvd);
  const entry: ContestEntry = {
    n: log.entries.length + 1,
    timeMs: q.timeMs,
    call,
    band,
    freqKhz,
    sentExch: sent,
    rcvdExch: rcvd,
    grid,
    mult,
    points: pointsOf(log.contest, log.myGrid, grid),
    newMult: mult !== null && !log.entries.some((e) => e.band === band && e.mult === mult),
  };
  const advances = log.contest === "eu_vhf" || (log.contest === "rtty_ru" && log.exch.ru_state.trim() === "");
  return { ok: true, entry, log: { ...log, entries: [...log.entries, entry], nextSerial: log.nextSerial + (advances ? 1 : 0) } };
}

/** The log without contact n, renumbered, with the new-multiplier marks worked out again. */
export function deleteContestEntry(log: ContestLog, n: number): ContestLog {
  const seen = new Set<string>();
  const entries = log.entries
    .filter((e) => e.n !== n)
    .map((e, i) => {
      const key = `${e.band}\u0000${e.mult}`;
      const newMult = e.mult !== null && !seen.has(key);
      seen.add(key);
      return { ...e, n: i + 1, newMult };
    });
  return { ...log, entries };
}

export interface BandScore {
  band: string;
  qsos: number;
  points: number;
  mults: string[];
}

export interface ContestScore {
  qsos: number;
  points: number;
  mults: number;
  claimed: number;
  /** In the order of each band's first contact. */
  bands: BandScore[];
}

export function contestScore(log: Pick<ContestLog, "contest" | "entries">): ContestScore {
  const bands = new Map<string, { qsos: number; points: number; mults: Set<string> }>();
  let points = 0;
  for (const e of log.entries) {
    const b = bands.get(e.band) ?? { qsos: 0, points: 0, mults: new Set<string>() };
    bands.set(e.band, b);
    b.qsos += 1;
    b.points += e.points;
    if (e.mult !== null) b.mults.add(e.mult);
    points += e.points;
  }
  const list = [...bands].map(([band, b]) => ({ band, qsos: b.qsos, points: b.points, mults: [...b.mults].sort() }));
  const mults = list.reduce((sum, b) => sum + b.mults.length, 0);
  const claimed = log.contest === "field_day" ? points : points * Math.max(1, mults);
  return { qsos: log.entries.length, points, mults, claimed, bands: list };
}

/** The contest's times: the user's when both are set in order, else DARC's fixed evening. */
export function contestTimes(log: Pick<ContestLog, "contest" | "startedMs" | "windowStartMs" | "windowEndMs">): { startMs: number; endMs: number } | null {
  const { windowStartMs: a, windowEndMs: b } = log;
  if (a !== undefined && b !== undefined && b > a) return { startMs: a, endMs: b };
  if (log.contest !== "darc_ft4") return null;
  const day = new Date(log.startedMs);
  const midnight = Date.UTC(day.getUTCFullYear(), day.getUTCMonth(), day.getUTCDate());
  return { startMs: midnight + 19 * 3_600_000, endMs: midnight + 20 * 3_600_000 + 29 * 60_000 + 59_000 };
}

export function utcDate(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

/** A new log for the contest, from the settings at its start. */
export function newContestLog(type: string, name: string, nowMs: number, station: { call: string; grid: string }, exch: ContestExchange): ContestLog {
  const label = CONTEST_DEFINITIONS[type]?.label ?? type;
  return {
    id: `${type}-${nowMs}`,
    contest: type,
    name: name.trim() || `${label} ${utcDate(nowMs)}`,
    startedMs: nowMs,
    endedMs: null,
    myCall: station.call.trim().toUpperCase(),
    myGrid: station.grid.trim().toUpperCase(),
    exch: { ...exch },
    nextSerial: 1,
    entries: [],
  };
}

export function runningContest(s: { contests: readonly ContestLog[]; activeContestId: string | null }): ContestLog | null {
  return s.contests.find((c) => c.id === s.activeContestId && c.endedMs === null) ?? null;
}
