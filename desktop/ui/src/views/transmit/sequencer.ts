// The QSO sequencer as one pure reducer: the contact's state and its bookkeeping go in with one
// event (a decode, the end of a slot, a finished transmission, an operator action) and come out
// changed, with the effects the page must carry out (lines of the sequence log, toasts, commands,
// log entries, planning the next transmission). Tables of events drive whole contacts through it.

import type { ToastKind } from "../../app/frame";
import type { HeardStation } from "../operate/decodeList";
import { parseMessage } from "../operate/parseMessage";
import type { ContestLogEntry, LogInput } from "./logInput";
import { contestCq, contestMessages, finalMessage, isCqText, sentReport, standardCq, standardMessages, type ContestContext, type SeqConfig } from "./messages";
import { gridDistanceKm } from "../log/locator";
import {
  afterTransmission,
  finishIdle,
  fresh,
  IDLE,
  isContactPhase,
  isOpen,
  stepContest,
  stepStandard,
  type Phase,
  type QsoState,
  type StepDecode,
  type StepResult,
} from "./seqSteps";
import { isStale, slotParity, type Parity } from "./slots";

export interface Waiter {
  call: string;
  snr: number;
  grid: string | null;
  freq: number;
  slot_ms: number;
  message: string;
  addedMs: number;
}

export interface TxQueued {
  slot: number;
  msg: string;
  at: number;
}

export interface RecentRr73 {
  dx: string;
  grid: string | null;
  until: number;
}

/** What the sequencer owns. */
export interface SeqWorld {
  qso: QsoState;
  armed: boolean;
  selectedCall: string | null;
  waiting: Waiter[];
  txQueued: TxQueued | null;
  activityMs: number;
  /** Held until the final transmission has gone out. */
  pendingLog: LogInput | null;
  pendingLogText: string | null;
  recentRr73: RecentRr73 | null;
}

export const INITIAL_WORLD: SeqWorld = {
  qso: IDLE,
  armed: false,
  selectedCall: null,
  waiting: [],
  txQueued: null,
  activityMs: 0,
  pendingLog: null,
  pendingLogText: null,
  recentRr73: null,
};

export interface SeqPolicy {
  autoSeq: boolean;
  /** "first", "strongest", "farthest" or "newest_call". */
  callersPolicy: string;
  /** Upper case. */
  ignore: readonly string[];
  autoLog: boolean;
  skipTx1: boolean;
  /** The Tx frequency follows the station called. */
  followRx: boolean;
}

/** A contest that uses the standard messages, as the sequencer sees its log. */
export interface StandardContestLog {
  myGrid4: string;
  /** Already in the log on the current band. */
  has(call: string): boolean;
}

export interface SeqDecode extends StepDecode {
  freq: number;
}

/** What the sequencer reads around it. */
export interface SeqEnv {
  cfg: SeqConfig;
  policy: SeqPolicy;
  nowMs: number;
  slotMs: number;
  /** Transmissions and log entries are real (not the browser demonstration, not another program's decodes). */
  live: boolean;
  /** The decodes are a replay of recordings: nothing may be armed. */
  replay: boolean;
  /** The main window, which also tells the phone link about halts. */
  main: boolean;
  heard: Readonly<Record<string, HeardStation>>;
  /** Oldest first. */
  decodes: readonly SeqDecode[];
  /** The last "tx-state". */
  txState: string | null;
  rxFreq: number;
  contest: ContestContext | null;
  standardContest: StandardContestLog | null;
  worked: Readonly<Record<string, number>>;
}

export type SeqInput =
  | { kind: "decode"; decode: SeqDecode }
  | { kind: "slotDone"; slotMs: number }
  | { kind: "txDone"; message: string }
  | { kind: "callStation"; call: string; grid?: string | null; slotMs?: number | null }
  | { kind: "callCq" }
  | { kind: "clearAndCq" }
  | { kind: "sendMessage"; index: number; text: string; transmit: boolean }
  | { kind: "halt" }
  | { kind: "setArmed"; on: boolean }
  /** Another program's "auto only" Halt Tx: transmitting is switched off, a transmission on the air runs out. */
  | { kind: "autoOff" }
  | { kind: "dropWaiter"; call: string }
  | { kind: "promoteWaiter"; call: string }
  /** A change of mode, of the decode source or of the contest log. */
  | { kind: "reset" };

export type SeqEffect =
  | { kind: "seq"; dir: "tx" | "info"; text: string }
  | { kind: "toast"; level: ToastKind; text: string }
  | { kind: "openStation" }
  | { kind: "txHalt" }
  | { kind: "phoneHalt" }
  | { kind: "log"; input: LogInput }
  | { kind: "contestLog"; entry: ContestLogEntry }
  /** Receive and transmit audio frequency both move to hz. */
  | { kind: "followFreq"; hz: number }
  | { kind: "plan" };

export interface SeqOutcome {
  world: SeqWorld;
  effects: SeqEffect[];
}

const WAITERS_KEPT = 8;
const WAITER_MS = 120_000;
const RR73_MEMORY_MS = 180_000;
const REPLAY_TX_TEXT = "Transmitting is off while the decodes come from recorded slots.";
const STATION_FIRST = "Set your callsign and grid in Settings > Station first.";

// One run of the reducer: the world as it changes and the effects gathered on the way.
class Run {
  effects: SeqEffect[] = [];
  constructor(
    public w: SeqWorld,
    readonly env: SeqEnv,
  ) {}

  get cfg() {
    return this.env.cfg;
  }

  emit(e: SeqEffect) {
    this.effects.push(e);
  }

  line(text: string, dir: "tx" | "info" = "info") {
    this.emit({ kind: "seq", dir, text });
  }

  toast(level: ToastKind, text: string) {
    this.emit({ kind: "toast", level, text });
  }

  set(change: Partial<SeqWorld>) {
    this.w = { ...this.w, ...change };
  }

  /** Stores a new contact record and runs what follows every change of it. */
  store(qso: QsoState, change: Partial<SeqWorld> = {}) {
    const previous = this.w.qso.phase;
    this.set({ ...change, qso });
    this.afterQsoChange(previous);
  }

  afterQsoChange(previous: Phase) {
    const { qso } = this.w;
    if (qso.dx !== null && this.w.waiting.some((x) => x.call === qso.dx)) this.set({ waiting: this.w.waiting.filter((x) => x.call !== qso.dx) });
    const intoQuiet = isContactPhase(previous) && !isContactPhase(qso.phase);
    if (intoQuiet) this.set({ selectedCall: null });
    if (intoQuiet) this.serveQueue();
  }

  serveQueue() {
    const { qso, armed, waiting } = this.w;
    const { policy, cfg, nowMs } = this.env;
    if (!armed || waiting.length === 0 || !policy.autoSeq || this.env.contest !== null) return;
    if (qso.phase !== "cq" && !cfg.callCqOnIdle) return;
    const live = waiting.filter((x) => nowMs - x.addedMs < WAITER_MS && !policy.ignore.includes(x.call));
    if (live.length === 0) {
      this.set({ waiting: [] });
      return;
    }
    const [next, ...rest] = live;
    this.set({ waiting: rest });
    const current = qso.phase === "idle" ? { ...qso, phase: "cq" as const } : qso;
    const result = stepStandard(current, next, slotParity(next.slot_ms, this.env.slotMs), cfg);
    if (result.qso === current && result.events.length === 0) return;
    this.line(`Next in line: ${next.call}${rest.length > 0 ? ` (${rest.length} more waiting)` : ""}`);
    this.apply(result);
  }

  /** Carries out a step's events, then stores its record. */
  apply({ qso, events }: StepResult) {
    const { live } = this.env;
    for (const e of events) {
      if (e.kind === "tx") {
        if (!live) this.line(e.text, "tx");
      } else if (e.kind === "abort") {
        this.line(e.text);
        this.toast("warn", e.text);
      } else if (e.kind === "info") {
        this.line(e.text);
      } else {
        this.logWorked(qso, e.text);
      }
    }
    this.store(qso);
    this.emit({ kind: "plan" });
  }

  logWorked(qso: QsoState, text: string) {
    const { live, contest, standardContest, policy } = this.env;
    if (live && qso.phase === "final_sent") this.set({ pendingLogText: text });
    else this.line(text);
    const dx = qso.dx;
    if (dx === null) return;
    if (!live) {
      this.toast("info", `Rehearsal: ${dx} would be logged here (the browser demo cannot transmit).`);
      return;
    }
    const heardGrid = this.env.heard[dx]?.grid ?? null;
    if (standardContest !== null) {
      const theirGrid = (qso.dxGrid ?? heardGrid ?? "").slice(0, 4).toUpperCase();
      const sent = `${qso.sent !== null ? signed(qso.sent) : ""} ${standardContest.myGrid4}`.trim();
      const rcvd = `${qso.rcvd !== null ? signed(qso.rcvd) : ""} ${theirGrid}`.trim();
      if (qso.rcvd === null || theirGrid === "") this.toast("warn", `${dx}: the report or locator is missing, check the contest log.`);
      if (!standardContest.has(dx)) {
        this.emit({ kind: "contestLog", entry: { timeMs: this.env.nowMs, call: dx, rcvdExch: rcvd || "-", sentExch: sent, ...(theirGrid ? { grid: theirGrid } : {}) } });
      }
    }
    if (contest !== null && qso.rcvdExch !== null) {
      const entry: ContestLogEntry = { timeMs: this.env.nowMs, call: dx, rcvdExch: qso.rcvdExch };
      if (qso.sentExch !== null) entry.sentExch = qso.sentExch;
      if (qso.dxGrid !== null) entry.grid = qso.dxGrid;
      this.emit({ kind: "contestLog", entry });
      return;
    }
    if (!policy.autoLog) {
      this.toast("info", `${dx} worked. Auto-log is off: use Log to record it.`);
      return;
    }
    const input: LogInput = {
      call: dx,
      grid: qso.dxGrid ?? heardGrid ?? "",
      rstSent: qso.sent !== null ? String(qso.sent) : "",
      rstRcvd: qso.rcvd !== null ? String(qso.rcvd) : "",
      timeMs: qso.startedMs ?? this.env.nowMs,
      endMs: this.env.nowMs,
    };
    if (qso.phase === "final_sent" || (qso.phase === "done" && qso.tx !== null)) this.set({ pendingLog: input });
    else this.emit({ kind: "log", input });
  }

  flushPendingLog() {
    const { pendingLog, pendingLogText } = this.w;
    if (pendingLogText !== null) this.line(pendingLogText);
    if (pendingLog !== null) this.emit({ kind: "log", input: pendingLog });
    this.set({ pendingLog: null, pendingLogText: null });
  }

  finish(qso: QsoState) {
    const done = finishIdle(qso, this.cfg, this.env.nowMs);
    if (done !== qso) this.store(done);
  }

  step(qso: QsoState, d: StepDecode, parity: Parity): StepResult {
    const { contest, cfg } = this.env;
    return contest !== null ? stepContest(qso, d, parity, cfg, contest) : stepStandard(qso, d, parity, cfg);
  }

  ignored(call: string): boolean {
    return this.env.policy.ignore.includes(call.toUpperCase());
  }

  queueCaller(d: SeqDecode) {
    const { cfg, contest, nowMs } = this.env;
    if (contest !== null) return;
    const p = parseMessage(d.message);
    if (p.kind !== "call" || p.to !== cfg.myCall || p.from === null || p.from === cfg.myCall) return;
    if ((p.tail !== "grid" && p.tail !== "report") || this.ignored(p.from) || p.from === this.w.qso.dx) return;
    const kept = this.w.waiting.filter((x) => nowMs - x.addedMs <= WAITER_MS);
    const entry = (addedMs: number): Waiter => ({ call: p.from!, snr: d.snr, grid: p.grid, freq: d.freq, slot_ms: d.slot_ms, message: d.message, addedMs });
    const at = kept.findIndex((x) => x.call === p.from);
    if (at >= 0) {
      this.set({ waiting: kept.map((x, i) => (i === at ? entry(x.addedMs) : x)) });
      return;
    }
    const waiting = [...kept, entry(nowMs)].slice(0, WAITERS_KEPT);
    this.set({ waiting });
    if (waiting.length > kept.length) this.line(`${p.from} called: waiting, number ${waiting.length} in line`);
  }

  /** Station data is needed before anything is sent. */
  stationMissing(): boolean {
    if (this.cfg.myCall !== "" && this.cfg.myGrid !== "") return false;
    this.toast("warn", STATION_FIRST);
    this.emit({ kind: "openStation" });
    return true;
  }

  replayRefused(): boolean {
    if (!this.env.replay) return false;
    this.toast("warn", REPLAY_TX_TEXT);
    return true;
  }

  armedChange(): Partial<SeqWorld> {
    return { armed: true, activityMs: this.env.nowMs, txQueued: null };
  }

  // ---- the inputs ----

  decode(d: SeqDecode) {
    const { cfg, env } = this;
    const { policy } = env;
    if (!this.w.armed || cfg.myCall === "") return;
    if (isStale(d.slot_ms, env.nowMs, env.slotMs)) return;
    const p = parseMessage(d.message);
    const { qso } = this.w;
    const parity = slotParity(d.slot_ms, env.slotMs);
    const fromDx = p.from !== null && p.from === qso.dx;
    if (
      policy.autoSeq &&
      qso.role === "hunt" &&
      (qso.phase === "calling" || qso.phase === "rreport_sent") &&
      qso.dx !== null &&
      qso.tries >= 1 &&
      p.kind === "call" &&
      fromDx &&
      p.to !== null &&
      p.to !== cfg.myCall
    ) {
      if (env.txState !== "tx") {
        this.set({ txQueued: null });
        this.emit({ kind: "txHalt" });
      }
      const aborted = { ...qso, phase: "aborted" as const, tx: null };
      this.apply({ qso: aborted, events: [{ kind: "abort", text: `${qso.dx} is working ${p.to}: stopped calling.` }] });
      this.finish(this.w.qso);
      return;
    }
    const recent = this.w.recentRr73;
    if (
      recent !== null &&
      env.nowMs <= recent.until &&
      qso.phase === "idle" &&
      policy.autoSeq &&
      p.kind === "call" &&
      p.to === cfg.myCall &&
      p.from === recent.dx &&
      p.tail === "rreport"
    ) {
      const tx = finalMessage(cfg, recent.dx);
      this.store(fresh({ phase: "final_sent", role: "cq", dx: recent.dx, dxGrid: recent.grid, startedMs: env.nowMs, dxParity: parity, tx, complete: true }));
      this.line(`${recent.dx} missed the RR73: sending it again`);
      this.emit({ kind: "plan" });
      return;
    }
    if (p.kind !== "call" || p.to !== cfg.myCall || p.from === null) return;
    const sender = p.from;
    if (env.standardContest !== null && env.standardContest.has(sender) && sender !== qso.dx) return;
    if (this.ignored(sender)) return;
    if (isContactPhase(qso.phase) && policy.autoSeq) this.queueCaller(d);
    if ((qso.phase === "cq" && policy.callersPolicy !== "first") || !policy.autoSeq) return;
    const result = this.step(this.w.qso, d, parity);
    const starts = !isContactPhase(qso.phase) && isContactPhase(result.qso.phase);
    if (fromDx || starts || result.events.length > 0) this.apply(result);
  }

  slotDone(slotMs: number) {
    const { cfg, env } = this;
    const { policy } = env;
    if (!this.w.armed || cfg.myCall === "") return;
    const recent = !isStale(slotMs, env.nowMs, env.slotMs);
    if (recent && this.w.qso.phase === "cq" && policy.autoSeq && policy.callersPolicy !== "first") this.pickAmongCallers(slotMs);
    const { qso } = this.w;
    if (!env.live && qso.tx !== null && qso.phase !== "cq" && slotParity(slotMs, env.slotMs) !== (qso.dxParity ?? 0)) {
      const result = afterTransmission(qso, cfg);
      if (result.qso !== qso || result.events.length > 0) this.apply(result);
      this.finish(this.w.qso);
    }
  }

  pickAmongCallers(slotMs: number) {
    const { cfg, env } = this;
    const candidates = env.decodes.filter((d) => {
      if (d.slot_ms !== slotMs) return false;
      const p = parseMessage(d.message);
      if (p.kind !== "call" || p.to !== cfg.myCall || p.from === null || this.ignored(p.from)) return false;
      return env.standardContest === null || !env.standardContest.has(p.from);
    });
    if (candidates.length === 0) return;
    const chosen = pickCaller(candidates, env.policy.callersPolicy, cfg.myGrid, env.worked, gridOf(env), gridDistanceKm);
    const result = this.step(this.w.qso, chosen, slotParity(slotMs, env.slotMs));
    this.apply(result);
    for (const d of candidates) if (d !== chosen) this.queueCaller(d);
  }

  txDone(message: string) {
    if (message === "") return;
    this.line(message, "tx");
    const { qso } = this.w;
    if (qso.phase === "done") {
      this.flushPendingLog();
      if (qso.role === "cq" && qso.dx !== null && qso.complete) {
        this.set({ recentRr73: { dx: qso.dx, grid: qso.dxGrid, until: this.env.nowMs + RR73_MEMORY_MS } });
      }
      this.finish({ ...qso, tx: null });
      return;
    }
    const result = afterTransmission(qso, this.cfg);
    if (result.qso !== qso || result.events.length > 0) {
      this.apply(result);
      if (this.w.qso.phase !== "final_sent") this.flushPendingLog();
      this.finish(this.w.qso);
    }
    this.emit({ kind: "plan" });
  }

  callStation(call: string, grid: string | null, slotMs: number | null) {
    if (this.stationMissing() || this.replayRefused()) return;
    const { cfg, env } = this;
    const parity = slotMs !== null ? slotParity(slotMs, env.slotMs) : null;
    const dxGrid = grid ?? env.heard[call]?.grid ?? null;
    const base = { phase: "calling" as const, role: "hunt" as const, dx: call, dxGrid, startedMs: env.nowMs, dxParity: parity };
    let qso: QsoState;
    if (env.contest !== null) {
      const sentExch = env.contest.exch(env.contest.serial);
      qso = fresh({ ...base, tx: contestMessages(cfg, env.contest, call, sentExch)[0], sentExch });
    } else {
      const heard = env.heard[call];
      if (env.policy.skipTx1 && heard) {
        const sent = sentReport(heard.snr);
        qso = fresh({ ...base, sent, tx: standardMessages(cfg, call, sent)[1] });
      } else {
        qso = fresh({ ...base, tx: standardMessages(cfg, call, -10)[0] });
      }
    }
    this.store(qso, { ...this.armedChange(), selectedCall: call });
    if (env.policy.followRx) {
      const own = env.decodes.filter((d) => parseMessage(d.message).from === call);
      const inSlot = slotMs !== null ? own.filter((d) => d.slot_ms === slotMs) : [];
      const newest = (inSlot.length > 0 ? inSlot : own).at(-1);
      const hz = newest !== undefined ? Math.round(newest.freq) : env.rxFreq;
      if (hz >= 300 && hz <= 2500) this.emit({ kind: "followFreq", hz });
    }
    this.line(`Calling ${call}`);
    this.emit({ kind: "plan" });
  }

  callCq() {
    if (this.stationMissing() || this.replayRefused()) return;
    const { cfg, env } = this;
    const tx = env.contest !== null ? contestCq(cfg, env.contest) : standardCq(cfg);
    this.store(fresh({ phase: "cq", role: "cq", startedMs: env.nowMs, tx }), { ...this.armedChange(), selectedCall: null });
    this.line("Calling CQ");
    this.emit({ kind: "plan" });
  }

  clearAndCq() {
    this.flushPendingLog();
    this.store(IDLE, { selectedCall: null, txQueued: null });
    this.callCq();
  }

  sendMessage(index: number, text: string, transmit: boolean) {
    if (this.stationMissing()) return;
    if (transmit && this.replayRefused()) return;
    const { env } = this;
    const { qso } = this.w;
    const target = qso.dx ?? this.w.selectedCall;
    const cq = isCqText(text);
    if (!cq && target === null) {
      this.toast("warn", "Click a station in the list first, then choose a message.");
      return;
    }
    const heardSlot = target !== null ? env.heard[target]?.slot_ms : undefined;
    const parity = qso.dxParity ?? (heardSlot !== undefined ? slotParity(heardSlot, env.slotMs) : null);
    const chosen = chooseMessage(qso, index, text, target, parity, env);
    const change: Partial<SeqWorld> = transmit
      ? { armed: true, activityMs: env.nowMs, txQueued: null, selectedCall: cq ? null : target }
      : { activityMs: env.nowMs, txQueued: null };
    this.store(chosen, change);
    if (transmit) this.line(`Sending message ${index + 1}: ${text}`);
    this.emit({ kind: "plan" });
  }

  halt() {
    this.emit({ kind: "txHalt" });
    if (this.env.main) this.emit({ kind: "phoneHalt" });
    this.flushPendingLog();
    this.store(IDLE, { armed: false, txQueued: null });
    this.line("Halted");
  }

  setArmed(on: boolean) {
    if (on && this.replayRefused()) return;
    if (on) {
      this.set(this.armedChange());
      this.emit({ kind: "plan" });
      return;
    }
    this.store(IDLE, { armed: false, activityMs: this.env.nowMs, txQueued: null });
    this.emit({ kind: "txHalt" });
    if (this.env.main) this.emit({ kind: "phoneHalt" });
  }

  autoOff() {
    this.set({ armed: false, txQueued: null });
    // Only a transmission that waits for its slot is called off; the contact stays where it is.
    if (this.env.txState !== "tx") this.emit({ kind: "txHalt" });
  }
}

function signed(n: number): string {
  return `${n < 0 ? "-" : "+"}${String(Math.abs(n)).padStart(2, "0")}`;
}

function gridOf(env: SeqEnv) {
  return (d: SeqDecode) => {
    const p = parseMessage(d.message);
    return p.grid ?? (p.from !== null ? (env.heard[p.from]?.grid ?? null) : null);
  };
}

/** The caller chosen at the end of a slot; ties go to the earlier decode. */
export function pickCaller<D extends SeqDecode>(
  candidates: readonly D[],
  policy: string,
  myGrid: string,
  worked: Readonly<Record<string, number>>,
  gridOfDecode: (d: D) => string | null,
  distance: (a: string, b: string) => number | null = () => null,
): D {
  const score = (d: D): number[] => {
    const from = parseMessage(d.message).from ?? "";
    if (policy === "strongest") return [d.snr];
    if (policy === "farthest") {
      const g = gridOfDecode(d);
      return [g !== null && myGrid !== "" ? (distance(myGrid, g) ?? -1) : -1];
    }
    if (policy === "newest_call") return [from in worked ? 0 : 1, d.snr];
    return [-d.slot_ms];
  };
  let best = candidates[0];
  for (const d of candidates.slice(1)) {
    const a = score(d);
    const b = score(best);
    const i = a.findIndex((v, k) => v !== b[k]);
    if (i >= 0 && a[i] > b[i]) best = d;
  }
  return best;
}

/** The record after the operator picks message `index` (0 ... 5) from the list. */
function chooseMessage(qso: QsoState, index: number, text: string, target: string | null, parity: Parity | null, env: SeqEnv): QsoState {
  if (isCqText(text)) {
    return qso.phase === "cq" ? { ...qso, tx: text, tries: 0 } : fresh({ phase: "cq", role: "cq", startedMs: env.nowMs, tx: text });
  }
  const continuing = qso.dx === target && isOpen(qso.phase);
  const base = continuing
    ? qso
    : fresh({ role: "hunt", dx: target, dxGrid: (qso.dx === target ? qso.dxGrid : null) ?? env.heard[target ?? ""]?.grid ?? null, startedMs: env.nowMs, dxParity: parity });
  let phase = base.phase;
  let role = base.role;
  if (env.contest === null) {
    const byNumber: [Phase, "cq" | "hunt"][] = [
      ["calling", "hunt"],
      ["report_sent", "cq"],
      ["rreport_sent", "hunt"],
      ["final_sent", "cq"],
      ["done", "hunt"],
    ];
    [phase, role] = byNumber[Math.min(index, 4)];
  } else {
    if (phase === "idle" || phase === "cq") phase = "calling";
    role = role ?? "hunt";
  }
  return { ...base, phase, role, tx: text, tries: 0, dxParity: base.dxParity ?? parity };
}

/** Runs one event through the sequencer. */
export function sequence(world: SeqWorld, input: SeqInput, env: SeqEnv): SeqOutcome {
  const run = new Run(world, env);
  switch (input.kind) {
    case "decode":
      run.decode(input.decode);
      break;
    case "slotDone":
      run.slotDone(input.slotMs);
      break;
    case "txDone":
      run.txDone(input.message);
      break;
    case "callStation":
      run.callStation(input.call.toUpperCase(), input.grid ?? null, input.slotMs ?? null);
      break;
    case "callCq":
      run.callCq();
      break;
    case "clearAndCq":
      run.clearAndCq();
      break;
    case "sendMessage":
      run.sendMessage(input.index, input.text, input.transmit);
      break;
    case "halt":
      run.halt();
      break;
    case "setArmed":
      run.setArmed(input.on);
      break;
    case "autoOff":
      run.autoOff();
      break;
    case "dropWaiter":
      run.set({ waiting: run.w.waiting.filter((x) => x.call !== input.call) });
      break;
    case "promoteWaiter": {
      const found = run.w.waiting.find((x) => x.call === input.call);
      if (found) run.set({ waiting: [found, ...run.w.waiting.filter((x) => x !== found)] });
      break;
    }
    case "reset":
      run.store(IDLE, { armed: false, txQueued: null });
      break;
  }
  return { world: run.w, effects: run.effects };
}
