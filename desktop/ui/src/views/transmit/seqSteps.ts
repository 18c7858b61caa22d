// The FT8/FT4 exchange as transition tables: what a decode addressed to the operator does to the
// contact in progress, in the standard messages and in a contest's own exchange, and what a
// finished transmission does.

import { parseMessage, type ParsedMessage } from "../operate/parseMessage";
import type { Parity } from "./slots";
import {
  contestMessages,
  finalMessage,
  receivedExchange,
  sentReport,
  standardCq,
  standardMessages,
  type ContestContext,
  type SeqConfig,
} from "./messages";

export type Phase = "idle" | "cq" | "calling" | "report_sent" | "rreport_sent" | "final_sent" | "done" | "aborted";

export interface QsoState {
  phase: Phase;
  role: "cq" | "hunt" | null;
  dx: string | null;
  dxGrid: string | null;
  sent: number | null;
  rcvd: number | null;
  tries: number;
  startedMs: number | null;
  tx: string | null;
  dxParity: Parity | null;
  complete: boolean;
  rcvdExch: string | null;
  sentExch: string | null;
}

export const IDLE: QsoState = {
  phase: "idle",
  role: null,
  dx: null,
  dxGrid: null,
  sent: null,
  rcvd: null,
  tries: 0,
  startedMs: null,
  tx: null,
  dxParity: null,
  complete: false,
  rcvdExch: null,
  sentExch: null,
};

export function fresh(change: Partial<QsoState>): QsoState {
  return { ...IDLE, ...change };
}

export type SeqEvent = { kind: "tx" | "abort" | "log" | "info"; text: string };

export interface StepResult {
  qso: QsoState;
  events: SeqEvent[];
}

/** A decode as the steps read it. */
export interface StepDecode {
  message: string;
  snr: number;
  slot_ms: number;
}

const same = (qso: QsoState): StepResult => ({ qso, events: [] });

/** Idle, calling CQ, or a finished or abandoned contact. */
export function isContactPhase(phase: Phase): boolean {
  return phase !== "idle" && phase !== "cq";
}

export function isOpen(phase: Phase): boolean {
  return phase !== "idle" && phase !== "done" && phase !== "aborted";
}

function callToMe(p: ParsedMessage, cfg: SeqConfig): p is ParsedMessage & { from: string } {
  return p.kind === "call" && p.to === cfg.myCall && p.from !== null;
}

function answering(qso: QsoState, cfg: SeqConfig): boolean {
  return (qso.phase === "idle" && cfg.callCqOnIdle) || qso.phase === "cq";
}

const ENDINGS = ["RR73", "RRR", "73"];

export function stepStandard(qso: QsoState, d: StepDecode, parity: Parity, cfg: SeqConfig): StepResult {
  const p = parseMessage(d.message);
  if (!callToMe(p, cfg)) return same(qso);
  const s = p.from;
  const snr = sentReport(d.snr);
  if (qso.phase === "idle" && !cfg.callCqOnIdle) return same(qso);
  if (answering(qso, cfg)) {
    if (p.tail !== "grid" && p.tail !== "report" && p.tail !== "rreport") return same(qso);
    const base: QsoState = {
      ...qso,
      dx: s,
      dxGrid: p.tail === "grid" ? p.grid : null,
      dxParity: parity,
      role: "cq",
      sent: snr,
      startedMs: qso.dx === s ? (qso.startedMs ?? d.slot_ms) : d.slot_ms,
      tries: 0,
    };
    if (p.tail === "rreport") {
      const tx = finalMessage(cfg, s);
      return { qso: { ...base, rcvd: p.report, phase: "final_sent", tx, complete: true }, events: [{ kind: "log", text: `${s} worked (R-report received)` }, { kind: "tx", text: tx }] };
    }
    const tx = standardMessages(cfg, s, snr)[1];
    return { qso: { ...base, phase: "report_sent", tx, rcvd: p.tail === "report" ? p.report : null }, events: [{ kind: "tx", text: tx }] };
  }
  if (s !== qso.dx) return same(qso);
  const dx = s;
  const logged: SeqEvent = { kind: "log", text: `${dx} worked` };
  switch (qso.phase) {
    case "calling":
      if (p.tail === "report") {
        const tx = standardMessages(cfg, dx, snr)[2];
        return { qso: { ...qso, rcvd: p.report, sent: snr, phase: "rreport_sent", tx, tries: 0 }, events: [{ kind: "tx", text: tx }] };
      }
      if (p.tail === "rreport") {
        const tx = finalMessage(cfg, dx);
        return { qso: { ...qso, rcvd: p.report, sent: snr, phase: "final_sent", tx, tries: 0, complete: true }, events: [logged, { kind: "tx", text: tx }] };
      }
      break;
    case "report_sent":
      if (p.tail === "rreport") {
        const tx = finalMessage(cfg, dx);
        return { qso: { ...qso, rcvd: p.report, phase: "final_sent", tx, tries: 0, complete: true }, events: [logged, { kind: "tx", text: tx }] };
      }
      if (p.tail === "report") return same({ ...qso, rcvd: p.report });
      break;
    case "rreport_sent":
      if (ENDINGS.includes(p.tail)) {
        const tx = p.tail !== "73" && cfg.send73AfterRR73 ? standardMessages(cfg, dx, snr)[4] : null;
        return { qso: { ...qso, complete: true, phase: "done", tries: 0, tx }, events: tx ? [logged, { kind: "tx", text: tx }] : [logged] };
      }
      break;
    case "final_sent":
      if (p.tail === "73" || p.tail === "RR73") return same({ ...qso, phase: "done", tx: null, tries: 0 });
      if (p.tail === "rreport") return same({ ...qso, tx: finalMessage(cfg, dx) });
      break;
    case "done":
      if (qso.tx !== null && p.tail === "rreport") {
        const tx = finalMessage(cfg, dx);
        return { qso: { ...qso, phase: "final_sent", tx, tries: 0 }, events: [{ kind: "tx", text: tx }] };
      }
      break;
  }
  return same(qso);
}

export function stepContest(qso: QsoState, d: StepDecode, parity: Parity, cfg: SeqConfig, c: ContestContext): StepResult {
  const p = parseMessage(d.message);
  if (!callToMe(p, cfg)) return same(qso);
  const s = p.from;
  const x = receivedExchange(c.contest, p);
  if (qso.phase === "idle" && !cfg.callCqOnIdle) return same(qso);
  if (answering(qso, cfg)) {
    if (x === null) return same(qso);
    if (c.isDupe(s)) return { qso, events: [{ kind: "info", text: `${s} is a dupe on this band, ignored` }] };
    const sentExch = c.exch(c.serial);
    const tx = contestMessages(cfg, c, s, sentExch)[1];
    const next: QsoState = {
      ...qso,
      dx: s,
      dxGrid: p.grid,
      dxParity: parity,
      role: "cq",
      rcvdExch: x,
      sentExch,
      startedMs: qso.dx === s ? (qso.startedMs ?? d.slot_ms) : d.slot_ms,
      tries: 0,
      phase: "report_sent",
      tx,
    };
    return { qso: next, events: [{ kind: "tx", text: tx }] };
  }
  if (s !== qso.dx) return same(qso);
  const dx = s;
  const sentExch = qso.sentExch ?? c.exch(c.serial);
  const messages = contestMessages(cfg, c, dx, sentExch);
  const logged: SeqEvent = { kind: "log", text: `${dx} worked` };
  const ended = (): StepResult => {
    const tx = p.tail !== "73" && cfg.send73AfterRR73 ? messages[3] : null;
    return { qso: { ...qso, complete: true, phase: "done", tries: 0, tx }, events: tx ? [logged, { kind: "tx", text: tx }] : [logged] };
  };
  const closing = (): StepResult => ({
    qso: { ...qso, rcvdExch: x, dxGrid: p.grid ?? qso.dxGrid, tries: 0, phase: "final_sent", tx: messages[2], complete: true },
    events: [logged, { kind: "tx", text: messages[2] }],
  });
  switch (qso.phase) {
    case "calling":
      if (x !== null && p.roger) return closing();
      if (x !== null) {
        return { qso: { ...qso, rcvdExch: x, dxGrid: p.grid ?? qso.dxGrid, tries: 0, phase: "rreport_sent", tx: messages[1] }, events: [{ kind: "tx", text: messages[1] }] };
      }
      break;
    case "rreport_sent":
      if (ENDINGS.includes(p.tail)) return ended();
      if (x !== null && p.roger) return closing();
      break;
    case "report_sent":
      if (ENDINGS.includes(p.tail)) return ended();
      if (x !== null) return same({ ...qso, rcvdExch: x });
      break;
    case "final_sent":
      if (ENDINGS.includes(p.tail)) return same({ ...qso, phase: "done", tx: null, tries: 0 });
      if (x !== null) return same({ ...qso, tx: messages[2] });
      break;
  }
  return same(qso);
}

/** What a finished transmission does to the contact. */
export function afterTransmission(qso: QsoState, cfg: SeqConfig): StepResult {
  if (qso.phase === "done" && qso.tx !== null) return same({ ...qso, tx: null });
  if (qso.tx === null || qso.phase === "idle" || qso.phase === "done" || qso.phase === "aborted" || qso.phase === "cq") return same(qso);
  if (qso.phase === "final_sent") {
    if (cfg.send73AfterRR73 && cfg.finalMsg !== "73" && qso.dx !== null) {
      const tx = `${qso.dx} ${cfg.myCall} 73`;
      return { qso: { ...qso, phase: "done", tries: 0, tx }, events: [{ kind: "tx", text: tx }] };
    }
    return same({ ...qso, phase: "done", tries: 0, tx: null });
  }
  const n = qso.tries + 1;
  if (n >= cfg.maxTries) {
    return { qso: { ...qso, phase: "aborted", tx: null, tries: n }, events: [{ kind: "abort", text: `No answer from ${qso.dx} after ${n} tries` }] };
  }
  return same({ ...qso, tries: n });
}

/** A finished or abandoned contact gives way to CQ or to idle. */
export function finishIdle(qso: QsoState, cfg: SeqConfig, nowMs: number): QsoState {
  const over = qso.phase === "aborted" || (qso.phase === "done" && qso.tx === null);
  if (!over) return qso;
  return cfg.callCqOnIdle ? fresh({ phase: "cq", role: "cq", startedMs: nowMs, tx: standardCq(cfg) }) : IDLE;
}

/** The report text of a message list: the report sent, else the station's SNR, else -10. */
export function listReport(qso: QsoState, heardSnr: number | undefined): number {
  return qso.sent ?? heardSnr ?? -10;
}
