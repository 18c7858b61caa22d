// The main window's phone bridge: it forwards the phone-link settings to the back end, tells the
// paired phones of every finished slot, status change and transmission change, and carries out
// the phone commands the back end's transmit guard let through. The back end only relays and
// guards; it has no view of the band itself.

import { nothing, type JsonObject } from "../../app/call";
import type { ActionContext, StartContext } from "../../app/feature";
import type { AppState } from "../../app/joined";
import type { TaggedDecode } from "../operate/decodeList";
import { nowMs } from "../transmit/runtime";
import { withSeqEntry } from "../transmit/slice";
import type { WyrAppSnapshot } from "./commands";
import { commandId, refusalLine, runPhoneCommand } from "./phoneCommand";
import { cycleMessages, localHhmm, statusKey, statusMessage, txStateMessage, type AlertRules, type PhoneMessage } from "./phoneMessages";

const STATUS_EVERY_MS = 2000;
const CONFIGURE_DELAY_MS = 300;
const STATUS_AFTER_ARMED_MS = 100;
const STATUS_AFTER_CONNECTED_MS = 300;
const TX_STATE_AFTER_CONNECTED_MS = 400;
const STATUS_AFTER_COMMAND_MS = 400;
/** How many numbered decodes a phone's Call can still name. */
export const DECODES_KEPT = 600;

export interface PhoneLinkActions {
  /** Carries out a "wyrapp-cmd" and answers it once. */
  runPhoneCommand(cmd: JsonObject): void;
  /** A "wyrapp-log" line, into the sequence log. */
  phoneLinkLog(text: string): void;
  /** The main window's start-up: once per page, never in the demonstration. */
  startPhoneLink(start: Pick<StartContext, "every">): void;
}

/** The phone's contact ends with a disarm or when the sequencer works another station. */
function phoneContactEnded(s: AppState, prev: AppState): boolean {
  return (prev.armed && !s.armed) || (s.qso.dx !== prev.qso.dx && s.qso.dx !== s.phoneCall);
}

/** The station call and the phone-link settings as one text: a change of it is sent. */
function configureKey(s: Pick<AppState, "settings">): string {
  const w = s.settings.wyrapp;
  return [w.enabled, w.allow_tx, w.max_arm_secs, s.settings.station.call].join("|");
}

export function createPhoneLink({ store, bridge, role, page }: ActionContext): PhoneLinkActions {
  let started = false;
  let lastConfigure = "";
  let configureTimer: ReturnType<typeof setTimeout> | null = null;
  let nextDecode = 1;
  let nextAlert = 1;
  const numbers = new WeakMap<TaggedDecode, number>();
  const decodesById = new Map<number, TaggedDecode>();
  let alertRules: AlertRules | null = null;
  let lastStatusKey = "";
  let lastArmed = false;
  let lastState: string | null = null;

  const line = (text: string) => store.set((s) => ({ seq: withSeqEntry(s.seq, { t: nowMs(s), dir: "info", text }) }));

  function send(message: PhoneMessage) {
    if (store.get().wyrapp.state !== "connected") return;
    bridge.wyrPublish(JSON.stringify(message)).catch(nothing);
  }
  const sendStatus = () => send(statusMessage(store.get()));
  const sendTxState = () => send(txStateMessage(store.get(), store.get().wyrapp.armed));

  function numberOf(d: TaggedDecode): number {
    let n = numbers.get(d);
    if (n === undefined) {
      n = nextDecode++;
      numbers.set(d, n);
      decodesById.set(n, d);
      if (decodesById.size > DECODES_KEPT) decodesById.delete(decodesById.keys().next().value!);
    }
    return n;
  }

  function sendCycle(slot: string) {
    const s = store.get();
    const decodes = s.decodes.filter((d) => d.slot === slot).map((d) => [d, numberOf(d)] as const);
    const now = new Date();
    const { cycle, alerts } = cycleMessages(s, { slot, decodes, rules: alertRules, hhmm: localHhmm(now), nowMs: now.getTime(), alertId: () => nextAlert++ });
    send(cycle);
    for (const alert of alerts) send(alert);
  }

  function configure() {
    const s = store.get();
    if (!s.ready) return;
    const key = configureKey(s);
    if (key === lastConfigure) return;
    lastConfigure = key;
    const w = s.settings.wyrapp;
    bridge.wyrConfigure(w.enabled, w.allow_tx, w.max_arm_secs, s.settings.station.call).then((wyrapp) => store.set({ wyrapp }), nothing);
  }

  function scheduleConfigure() {
    if (configureTimer !== null) clearTimeout(configureTimer);
    configureTimer = setTimeout(() => {
      configureTimer = null;
      configure();
    }, CONFIGURE_DELAY_MS);
  }

  function storeChanged(s: AppState, prev: AppState) {
    if (s.settings.wyrapp !== prev.settings.wyrapp || s.settings.station.call !== prev.settings.station.call || (s.ready && !prev.ready)) {
      scheduleConfigure();
    }
    if (s.lastSlot !== null && s.lastSlot !== prev.lastSlot) sendCycle(s.lastSlot.slot);
    const key = statusKey(s);
    if (key !== lastStatusKey) {
      lastStatusKey = key;
      sendStatus();
    }
    if ((s.tx?.state ?? null) !== (prev.tx?.state ?? null)) sendTxState();
    if (s.wyrapp !== prev.wyrapp) snapshotChanged(s.wyrapp);
    if (s.phoneCall !== null && phoneContactEnded(s, prev)) store.set({ phoneCall: null });
  }

  function snapshotChanged(snapshot: WyrAppSnapshot) {
    if (snapshot.armed !== lastArmed) {
      lastArmed = snapshot.armed;
      setTimeout(sendStatus, STATUS_AFTER_ARMED_MS);
    }
    if (snapshot.state === "connected" && lastState !== "connected") {
      setTimeout(sendStatus, STATUS_AFTER_CONNECTED_MS);
      setTimeout(sendTxState, TX_STATE_AFTER_CONNECTED_MS);
    }
    lastState = snapshot.state;
  }

  function answer(cmd: JsonObject, error: string | null) {
    if (error !== null) line(refusalLine(error));
    bridge.wyrAck(commandId(cmd), error === null, error).catch(nothing);
  }

  return {
    runPhoneCommand(cmd) {
      const outcome = runPhoneCommand(cmd, {
        state: store.get(),
        actions: page(),
        decode: (id) => decodesById.get(id),
        setAlertRules: (rules) => (alertRules = rules),
        markPhoneCall: (phoneCall) => store.set({ phoneCall }),
      });
      // A Call the sequencer refused started no contact of the phone's.
      const s = store.get();
      if (s.phoneCall !== null && s.qso.dx !== s.phoneCall) store.set({ phoneCall: null });
      answer(cmd, outcome.error);
      if (!outcome.early) setTimeout(sendStatus, STATUS_AFTER_COMMAND_MS);
    },
    phoneLinkLog: (text) => line(text),
    startPhoneLink({ every }) {
      if (started || !role.main || role.demo) return;
      started = true;
      bridge.wyrState().then((wyrapp) => store.set({ wyrapp }), nothing);
      configure();
      store.subscribe(storeChanged);
      every(STATUS_EVERY_MS, sendStatus);
    },
  };
}
