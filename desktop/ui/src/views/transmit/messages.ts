// The texts the sequencer sends: reports, the six standard messages, the five contest messages
// and the CQ, built from the settings each time so a changed setting applies at the next message.

import type { ParsedMessage } from "../operate/parseMessage";

/** What the message builders and the sequencer read of the settings. */
export interface SeqConfig {
  myCall: string;
  myGrid: string;
  /** "RR73", "RRR" or "73". */
  finalMsg: string;
  /** Replaces the whole final message when not empty. */
  finalFree: string;
  send73AfterRR73: boolean;
  maxTries: number;
  callCqOnIdle: boolean;
  cqModifier: string;
}

export interface QsoMessageSettings {
  final_msg: string;
  final_free: string;
  send_73_after_rr73: boolean;
  max_tries: number;
  call_cq_on_idle: boolean;
  cq_modifier: string;
}

/** `contestTag` is the running contest's CQ tag when it has one switched on. */
export function seqConfig(station: { call: string; grid: string }, qso: QsoMessageSettings, contestTag: string | null): SeqConfig {
  const free = qso.final_msg === "FREE";
  return {
    myCall: station.call.trim().toUpperCase(),
    myGrid: station.grid.trim().toUpperCase(),
    finalMsg: free ? "RR73" : qso.final_msg,
    finalFree: free ? (qso.final_free ?? "") : "",
    send73AfterRR73: qso.send_73_after_rr73,
    maxTries: qso.max_tries,
    callCqOnIdle: qso.call_cq_on_idle,
    cqModifier: contestTag ?? qso.cq_modifier.trim().toUpperCase(),
  };
}

/** The report that goes on the air: nearest whole dB (halves up), within -30 ... +32. */
export function sentReport(snr: number): number {
  return Math.min(32, Math.max(-30, Math.floor(snr + 0.5)));
}

/** "-05", "+00", "+32". */
export function formatReport(snr: number): string {
  const r = sentReport(snr);
  return `${r < 0 ? "-" : "+"}${String(Math.abs(r)).padStart(2, "0")}`;
}

export function finalMessage(cfg: SeqConfig, dx: string): string {
  const free = cfg.finalFree.trim();
  return free !== "" ? free : `${dx} ${cfg.myCall} ${cfg.finalMsg}`;
}

export function standardCq(cfg: SeqConfig): string {
  const mod = cfg.cqModifier !== "" ? `${cfg.cqModifier} ` : "";
  return `CQ ${mod}${cfg.myCall} ${cfg.myGrid.slice(0, 4)}`.trim();
}

/** Messages 1 to 6; `report` is the report sent, else the station's last SNR, else -10. */
export function standardMessages(cfg: SeqConfig, dx: string, report: number): string[] {
  const r = formatReport(report);
  return [
    `${dx} ${cfg.myCall} ${cfg.myGrid.slice(0, 4)}`,
    `${dx} ${cfg.myCall} ${r}`,
    `${dx} ${cfg.myCall} R${r}`,
    finalMessage(cfg, dx),
    `${dx} ${cfg.myCall} 73`,
    standardCq(cfg),
  ];
}

/** What a contest with its own exchange hands the sequencer. */
export interface ContestContext {
  contest: string;
  /** The exchange text for a serial number. */
  exch(serial: number): string;
  serial: number;
  cqTag: string;
  myGrid4: string;
  /** Already in the contest log on the current band. */
  isDupe(call: string): boolean;
}

export function contestCq(cfg: SeqConfig, c: ContestContext): string {
  const tag = c.cqTag !== "" ? `${c.cqTag} ` : "";
  return `CQ ${tag}${cfg.myCall} ${c.myGrid4}`;
}

/** Messages 1 to 5 of a contest with its own exchange `x`. */
export function contestMessages(cfg: SeqConfig, c: ContestContext, dx: string, x: string): string[] {
  return [`${dx} ${cfg.myCall} ${x}`, `${dx} ${cfg.myCall} R ${x}`, `${dx} ${cfg.myCall} ${cfg.finalMsg}`, `${dx} ${cfg.myCall} 73`, contestCq(cfg, c)];
}

/** The exchange a contest message carries, or null. */
export function receivedExchange(contest: string, p: ParsedMessage): string | null {
  if (contest === "na_vhf" || contest === "ww_digi") return p.tail === "grid" ? p.grid : null;
  if (contest === "eu_vhf" || contest === "field_day" || contest === "rtty_ru") return p.tail === "exch" ? p.exch : null;
  return null;
}

/** A CQ or QRZ text, which needs no station to send to. */
export function isCqText(text: string): boolean {
  return text.startsWith("CQ ") || text.startsWith("QRZ ");
}
