// The transmit feature's store actions: the operator's sequencer actions (forwarded from pop-outs,
// the remote page and the phone), band and mode, the rig, tune and the audio frequencies.

import { errorText, type JsonObject } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { TaggedDecode } from "../operate/decodeList";
import { parseMessage } from "../operate/parseMessage";
import { createBandControl, type BandControl } from "./bandControl";
import { peerContact, type LogInput, type LogOptions } from "./logInput";
import { createRigControl, type RigControl } from "./rigControl";
import { createSequencer, decodeInput } from "./runtime";

export interface TransmitActions extends Omit<BandControl, "lastBandChangeMs" | "followRigFrequency">, RigControl {
  callStation(call: string, grid?: string | null, slotMs?: number | null): void;
  callCq(): void;
  clearAndCq(): void;
  sendMessage(index: number, text: string, transmit: boolean): void;
  haltTx(): void;
  setArmed(on: boolean): void;
  /** Another program asked to stop transmitting automatically (a Halt Tx "auto only"). */
  autoTxOff(): void;
  setDxGrid(call: string, text: string): void;
  dropWaiter(call: string): void;
  promoteWaiter(call: string): void;
  /** A change of the decode source: the contact in progress ends and TX goes off. */
  resetSequencer(): void;
  /** The sequencer's hooks: every decode and every slot's end while armed, every slot start. */
  sequencerDecode(d: TaggedDecode): void;
  sequencerSlotDone(slotMs: number): void;
  planTx(): void;
  txStateChanged(tx: JsonObject & { state: string }): void;
  /** Another program's status while it is the decode source: its dial and audio offsets. */
  peerStatusChanged(status: JsonObject): void;
  /** The status bar's "Match radio": the dial follows the rig once. */
  matchRadio(): void;
  tune(): void;
  findClearFrequency(): void;
  setRxFreq(hz: number): void;
  setTxFreq(hz: number): void;
  logQso(input: LogInput, opts?: LogOptions): Promise<void>;
  /** Logs what another program reports as logged, unless it cannot be a contact (the sequence log says why). */
  logPeerContact(q: JsonObject): void;
}

/** The peer's name while another program is the decode source. */
export function peerName(udp: JsonObject, fallback: string): string {
  const status = udp.status as JsonObject | undefined;
  const client = status?.client;
  return typeof client === "string" && client !== "" ? client : fallback;
}

export function createTransmitActions(ctx: ActionContext): TransmitActions {
  const { store, frame, bridge } = ctx;
  const seq = createSequencer(ctx);
  const band = createBandControl(ctx, { haltTx: () => seq.haltTx(), reset: () => seq.run({ kind: "reset" }) });
  const rig = createRigControl(ctx, band);
  const followsRx = () => {
    const q = store.get().settings.qso;
    return q.tx_freq_mode === "follow_rx" && !q.hold_tx_freq;
  };

  /** Another program transmits while it is the source: it is asked to call the station. */
  function askPeerToCall(call: string, slotMs: number | null) {
    const s = store.get();
    const d = [...s.decodes].reverse().find((x) => parseMessage(x.message).from === call && (slotMs === null || x.slot_ms === slotMs));
    if (!d) {
      frame.toast("warn", `${call} is no longer in the list, so the other program cannot be told to call it.`);
      return;
    }
    store.set({ selectedCall: call });
    bridge.udpInReply(d.message, Math.round(d.freq), d.snr, d.dt ?? 0, d.slot_ms % 86_400_000, s.settings.mode === "FT4").then(
      () => seq.line(`Asked ${peerName(s.udp, "the other program")} to call ${call}`),
      (e) => frame.toast("error", errorText(e)),
    );
  }

  return {
    ...rig,
    setBand: band.setBand,
    setMode: band.setMode,
    callStation(call, grid, slotMs) {
      if (store.get().sourceMode === "udp") {
        askPeerToCall(call.toUpperCase(), slotMs ?? null);
        return;
      }
      seq.run({ kind: "callStation", call, grid: grid ?? null, slotMs: slotMs ?? null });
    },
    callCq() {
      const s = store.get();
      if (s.sourceMode === "udp") {
        frame.toast("info", `CQ is sent from ${peerName(s.udp, "JTDX / WSJT-X")} while the UDP input is the source.`);
        return;
      }
      seq.run({ kind: "callCq" });
    },
    clearAndCq: () => seq.run({ kind: "clearAndCq" }),
    sendMessage: (index, text, transmit) => seq.run({ kind: "sendMessage", index, text, transmit }),
    haltTx: () => seq.haltTx(),
    setArmed: (on) => seq.run({ kind: "setArmed", on }),
    autoTxOff: () => seq.run({ kind: "autoOff" }),
    setDxGrid(call, text) {
      const grid = text.toUpperCase().replace(/[^A-X0-9]/g, "").slice(0, 6) || null;
      store.set((s) => {
        const heard = s.heard[call] ? { ...s.heard, [call]: { ...s.heard[call], grid } } : s.heard;
        return { heard, qso: s.qso.dx === call ? { ...s.qso, dxGrid: grid } : s.qso };
      });
    },
    dropWaiter: (call) => seq.run({ kind: "dropWaiter", call }),
    promoteWaiter: (call) => seq.run({ kind: "promoteWaiter", call }),
    resetSequencer: () => seq.run({ kind: "reset" }),
    sequencerDecode: (d) => seq.run(decodeInput(d)),
    sequencerSlotDone: (slotMs) => seq.run({ kind: "slotDone", slotMs }),
    planTx: () => seq.planTx(),
    txStateChanged: (tx) => seq.txStateChanged(tx),
    peerStatusChanged(status) {
      if (store.get().sourceMode !== "udp") return;
      const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
      const dial = num(status.dial_hz);
      if (dial > 0) band.followRigFrequency(dial, true);
      const rx = Math.round(num(status.rx_df));
      const tx = Math.round(num(status.tx_df));
      const s = store.get().settings;
      if ((rx > 0 && rx !== s.rx_freq) || (tx !== 0 && tx !== s.tx_freq)) {
        frame.changeSettings((d) => {
          if (rx > 0) d.rx_freq = rx;
          if (tx !== 0) d.tx_freq = tx;
        });
      }
    },
    matchRadio() {
      const r = store.get().rig;
      if (r?.connected && r.online && r.freq_hz > 0) band.followRigFrequency(r.freq_hz, true);
    },
    tune: () => seq.tune(),
    findClearFrequency: () => seq.findClear(),
    setRxFreq(hz) {
      frame.changeSettings((d) => {
        d.rx_freq = hz;
        if (followsRx()) d.tx_freq = hz;
      });
    },
    setTxFreq: (hz) => frame.changeSettings((d) => void (d.tx_freq = hz)),
    logQso: (input, opts) => seq.logQso(input, opts),
    logPeerContact: (q) => {
      const checked = peerContact(q, Date.now());
      if ("refused" in checked) seq.line(checked.refused);
      else void seq.logQso(...checked.contact);
    },
  };
}
