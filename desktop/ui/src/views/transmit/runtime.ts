// The sequencer and the transmit planner at work in the page: the store's state goes into the
// reducer with each event, the result comes back into the store, and its effects become lines of
// the sequence log, toasts, commands and log entries.

import { errorText, type JsonObject } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { AppState } from "../../app/joined";
import type { TaggedDecode } from "../operate/decodeList";
import { keepingOf } from "../log/keeping";
import { logContestQso, sequencerContest } from "../operate/neighbours";
import { withSeqEntry } from "./slice";
import { createContactLogger } from "./logContact";
import type { LogInput, LogOptions } from "./logInput";
import { seqConfig } from "./messages";
import { clampText, clampTxFreq, isTuning, planDecision, txPrecheck, txRequest, type TxSettings } from "./planTx";
import { sequence, type SeqEffect, type SeqEnv, type SeqInput, type SeqWorld } from "./sequencer";
import { findClearFrequency } from "./clearFrequency";
import { waterfallStore } from "../operate/waterfallStore";
import { fromPhone } from "../phone/phoneCall";

const CLAMP_TOAST_EVERY_MS = 60_000;

/** The page's clock corrected to the program's. */
export function nowMs(s: AppState): number {
  return Date.now() + s.clockOffset;
}

/** The sequencer sends and logs for real: not in the demonstration, not with another program's decodes. */
export function isLive(s: AppState, demo: boolean): boolean {
  return !demo && s.sourceMode !== "udp";
}

export function ignoreList(text: string): string[] {
  return text.toUpperCase().split(/[\s,;]+/).filter(Boolean);
}

export function seqEnv(s: AppState, role: { main: boolean; demo: boolean }): SeqEnv {
  const contest = sequencerContest(s);
  const qso = s.settings.qso;
  return {
    cfg: seqConfig(s.settings.station, qso, contest.cqTag),
    policy: {
      autoSeq: qso.auto_seq,
      callersPolicy: qso.callers_policy,
      ignore: ignoreList(qso.ignore_calls),
      autoLog: qso.auto_log,
      skipTx1: qso.skip_tx1,
      followRx: !qso.hold_tx_freq && qso.tx_freq_mode === "follow_rx",
    },
    nowMs: nowMs(s),
    slotMs: s.slotMs,
    live: isLive(s, role.demo),
    replay: s.sourceMode === "replay",
    main: role.main,
    heard: s.heard,
    decodes: s.decodes,
    txState: s.tx?.state ?? null,
    rxFreq: s.settings.rx_freq,
    contest: contest.context,
    standardContest: contest.standard,
    worked: s.worked,
  };
}

export function txSettings(s: AppState): TxSettings {
  const r = s.settings.radio;
  return {
    call: s.settings.station.call,
    ptt: r.ptt,
    tx_delay_ms: r.tx_delay_ms,
    tx_level: r.tx_level,
    output: s.settings.audio.output,
    tx_freq: s.settings.tx_freq,
    ft4: s.settings.mode === "FT4",
  };
}

export interface Sequencer {
  run(input: SeqInput): void;
  /** A line of the sequence log. */
  line(text: string, dir?: "tx" | "info"): void;
  planTx(): void;
  tune(): void;
  haltTx(): void;
  txStateChanged(tx: JsonObject & { state: string }): void;
  findClear(): void;
  logQso(input: LogInput, opts?: LogOptions): Promise<void>;
}

export function createSequencer({ store, frame, bridge, role, page }: ActionContext): Sequencer {
  // The parts of the sequencer's world that pop-outs never see.
  let aside: Pick<SeqWorld, "pendingLog" | "pendingLogText" | "recentRr73"> = { pendingLog: null, pendingLogText: null, recentRr73: null };
  let lastClampToast = -Infinity;

  const line = (text: string, dir: "tx" | "info" = "info") =>
    store.set((s) => ({ seq: withSeqEntry(s.seq, { t: nowMs(s), dir, text }) }));

  const logQso = createContactLogger({
    store,
    bridge,
    toast: frame.toast,
    line: (t) => line(t),
    notify: frame.notify,
    remember: keepingOf({ store, frame, bridge }).remember,
    alertLogged: (vars) => void page().raiseAlert(store.get().settings.alerts, "qso_logged", vars).catch(() => undefined),
  });

  function perform(effects: SeqEffect[]) {
    let plan = false;
    for (const e of effects) {
      switch (e.kind) {
        case "seq":
          line(e.text, e.dir);
          break;
        case "toast":
          frame.toast(e.level, e.text);
          break;
        case "openStation":
          frame.openSettings("station");
          break;
        case "txHalt":
          bridge.txHalt().catch(() => undefined);
          break;
        case "phoneHalt":
          bridge.wyrLocalHalt().catch(() => undefined);
          break;
        case "log":
          void logQso(e.input);
          break;
        case "contestLog":
          logContestQso({ store, frame, bridge }, e.entry);
          break;
        case "followFreq":
          frame.changeSettings((d) => {
            d.rx_freq = e.hz;
            d.tx_freq = e.hz;
          });
          break;
        case "plan":
          plan = true;
          break;
      }
    }
    if (plan) planTx();
  }

  function run(input: SeqInput) {
    const s = store.get();
    const world: SeqWorld = { qso: s.qso, armed: s.armed, selectedCall: s.selectedCall, waiting: s.waiting, txQueued: s.txQueued, activityMs: s.activityMs, ...aside };
    const out = sequence(world, input, seqEnv(s, role));
    const { pendingLog, pendingLogText, recentRr73, ...shown } = out.world;
    aside = { pendingLog, pendingLogText, recentRr73 };
    store.set(shown);
    perform(out.effects);
  }

  function planTx() {
    const s = store.get();
    const now = nowMs(s);
    const decision = planDecision({
      live: isLive(s, role.demo) && s.sourceMode !== "replay",
      armed: s.armed,
      qso: s.qso,
      txState: s.tx?.state ?? null,
      txQueued: s.txQueued,
      activityMs: s.activityMs,
      nowMs: now,
      slotMs: s.slotMs,
      watchdogMin: s.settings.qso.watchdog_min,
      parity: s.settings.qso.tx_parity,
      rigConnected: s.rig?.connected ?? false,
      tx: txSettings(s),
    });
    if (decision.kind === "none") return;
    if (decision.kind === "stop") {
      frame.toast("warn", decision.text);
      haltTx();
      return;
    }
    const asked = s.settings.tx_freq;
    if (clampTxFreq(asked) !== asked && now - lastClampToast >= CLAMP_TOAST_EVERY_MS) {
      lastClampToast = now;
      frame.toast("warn", clampText(asked));
    }
    store.set({ txQueued: decision.queued });
    bridge.txStart(fromPhone(s) ? { ...decision.req, from_phone: true } : decision.req).catch((e) => {
      const text = errorText(e);
      store.set({ txQueued: null });
      frame.toast("error", text);
      line(`Cannot send: ${text}`);
    });
  }

  function haltTx() {
    if (store.get().sourceMode === "udp") bridge.udpInHalt().catch(() => undefined);
    run({ kind: "halt" });
  }

  function tune() {
    if (role.demo) {
      frame.toast("info", "Tune is not available in the browser demo.");
      return;
    }
    const s = store.get();
    // A second press stops the carrier the first one started.
    if (isTuning(s.tx)) {
      bridge.txHalt().catch((e) => frame.toast("error", errorText(e)));
      return;
    }
    const refused = txPrecheck(txSettings(s), s.rig?.connected ?? false);
    if (refused !== null) {
      frame.toast("warn", refused);
      return;
    }
    bridge.txStart(txRequest(txSettings(s), "", null, 5)).then(
      () => frame.toast("info", "Tuning carrier for 5 seconds."),
      (e) => frame.toast("error", errorText(e)),
    );
  }

  function txStateChanged(tx: JsonObject & { state: string }) {
    store.set({ tx });
    if (tx.state === "error") {
      const detail = typeof tx.detail === "string" ? tx.detail : JSON.stringify(tx.detail ?? "");
      frame.toast("error", `Transmit failed: ${detail}`);
      store.set({ txQueued: null });
    } else if (tx.state === "done") {
      run({ kind: "txDone", message: typeof tx.message === "string" ? tx.message : "" });
    }
  }

  function findClear() {
    const s = store.get();
    const hz = findClearFrequency(
      waterfallStore.history().map((r) => r.bins),
      s.settings.decoder.f_min,
      s.settings.decoder.f_max,
    );
    if (hz === null) {
      frame.toast("warn", "Not enough waterfall data yet. Monitor for a few slots first.");
      return;
    }
    frame.changeSettings((d) => void (d.tx_freq = hz));
    frame.toast("info", `Clear frequency found: ${hz} Hz`);
  }

  return { run, line, planTx, tune, haltTx, txStateChanged, findClear, logQso };
}

/** The station the sequencer should be told about for a decode: its sender. */
export function decodeInput(d: TaggedDecode): SeqInput {
  return { kind: "decode", decode: { message: d.message, snr: d.snr, freq: d.freq, slot_ms: d.slot_ms } };
}
