// The rig connection from the page: connecting and disconnecting, the rig's reports, the PTT test
// and the radio log.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import type { RigStatus } from "../operate/transmitCommands";
import type { BandControl } from "./bandControl";
import { catConfig, NO_RIG, radioSummary, shouldReassertDataMode } from "./rigSettings";

export interface RigControl {
  connectRig(quiet?: boolean): Promise<void>;
  disconnectRig(): Promise<void>;
  rigStatusChanged(rig: RigStatus): void;
  testPtt(): Promise<void>;
  exportRadioLog(): Promise<void>;
}

/** The window health report the radio and support logs open with. */
export function windowReport(): string {
  return typeof window !== "undefined" ? `window ${window.innerWidth}x${window.innerHeight}` : "window";
}

export function createRigControl({ store, frame, bridge }: ActionContext, band: BandControl): RigControl {
  let lastReassert = -Infinity;

  function storeRig(rig: RigStatus) {
    store.set((s) => ({ rig, rigSince: rig.connected ? (s.rig?.connected ? s.rigSince : Date.now()) : null }));
  }

  async function connectRig(quiet = false) {
    const radio = store.get().settings.radio;
    if (radio.connection === "none") {
      if (!quiet) frame.toast("info", "Choose how your radio is connected (OmniRig, FlexRadio, FLRig, rigctld or a serial radio type) first.");
      return;
    }
    store.set({ rigBusy: true });
    try {
      const rig = await bridge.catConnect(catConfig(radio));
      storeRig(rig);
      if (radio.set_data_mode) bridge.catSetModeDigital().catch(() => undefined);
      if (rig.online && rig.freq_hz > 0 && store.get().settings.radio.follow_rig) band.followRigFrequency(rig.freq_hz, false);
      if (rig.online) frame.toast("ok", `Rig connected: ${rig.name}`);
      else frame.toast("warn", `Connected to ${rig.name}, but the rig is not answering yet (${rig.detail || "offline"}).`);
    } catch (e) {
      const text = errorText(e);
      storeRig({ ...NO_RIG, detail: text });
      if (!quiet) frame.toast("error", text);
    } finally {
      store.set({ rigBusy: false });
    }
  }

  async function disconnectRig() {
    await bridge.catDisconnect().catch(() => undefined);
    storeRig(NO_RIG);
  }

  function rigStatusChanged(rig: RigStatus) {
    storeRig(rig);
    const s = store.get();
    if (rig.connected && rig.online && s.settings.radio.follow_rig && rig.freq_hz > 0) band.followRigFrequency(rig.freq_hz, false);
    const now = Date.now();
    const due = shouldReassertDataMode({
      rig,
      setDataMode: s.settings.radio.set_data_mode,
      udpSource: s.settings.input.source === "udp",
      receiving: s.rx.running,
      txState: s.tx?.state ?? null,
      nowMs: now,
      lastBandChangeMs: band.lastBandChangeMs(),
      lastReassertMs: lastReassert,
    });
    if (!due) return;
    lastReassert = now;
    bridge.catSetModeDigital().catch(() => undefined);
  }

  async function testPtt() {
    if (!store.get().rig?.connected) {
      frame.toast("warn", "Connect the rig first.");
      return;
    }
    frame.toast("info", "Keying PTT for one second (no audio)…");
    try {
      await bridge.catPttTest(1000);
      frame.toast("ok", "PTT works: the rig keyed and released.");
    } catch (e) {
      frame.toast("error", `PTT test failed: ${errorText(e)}`);
    }
  }

  async function exportRadioLog() {
    const s = store.get().settings;
    try {
      const path = await bridge.rigLogExport(radioSummary(windowReport(), s.radio, s.band, s.mode));
      frame.toast("ok", `Radio log saved: ${path}`);
    } catch (e) {
      frame.toast("error", `Could not save the radio log: ${errorText(e)}`);
    }
  }

  return { connectRig, disconnectRig, rigStatusChanged, testPtt, exportRadioLog };
}
