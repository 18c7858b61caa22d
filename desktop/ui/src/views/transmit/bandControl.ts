// Changing band and mode, and following the rig's frequency: the settings change first, then the
// rig is tuned; a transmission on the air is stopped before the frequency moves.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import { bandDialKhz, bandRow, followedBand } from "./bandPlan";
import { CONTEST_DEFINITIONS } from "./contestDefinitions";

const RETUNE_AFTER_HALT_MS = 400;
const RIG_SETTLE_MS = 2500;

export interface BandControl {
  setBand(name: string, dialKhz: number): void;
  setMode(mode: "FT8" | "FT4", useContest?: boolean): void;
  followRigFrequency(hz: number, force: boolean): void;
  /** Wall-clock time of the last band change made here. */
  lastBandChangeMs(): number;
}

export function createBandControl({ store, frame, bridge }: ActionContext, stop: { haltTx(): void; reset(): void }): BandControl {
  let lastChange = -Infinity;

  function tuneRig(dialKhz: number) {
    const s = store.get();
    bridge
      .catSetFreq(Math.round(dialKhz * 1000))
      .then(() => (s.settings.radio.set_data_mode ? bridge.catSetModeDigital() : null))
      .catch((e) => frame.toast("error", `Could not set the rig frequency: ${errorText(e)}`));
  }

  function setBand(name: string, dialKhz: number) {
    lastChange = Date.now();
    const s = store.get();
    const onAir = s.tx?.state === "tx" || s.rig?.tx === true;
    if (onAir) {
      stop.haltTx();
      frame.toast("warn", "Stopped transmitting before changing the frequency.");
    }
    frame.changeSettings((d) => void (d.band = { name, dial_khz: dialKhz }));
    if (!s.rig?.connected) return;
    if (onAir) setTimeout(() => tuneRig(dialKhz), RETUNE_AFTER_HALT_MS);
    else tuneRig(dialKhz);
  }

  function setMode(mode: "FT8" | "FT4", useContest = false) {
    const s = store.get();
    if (s.settings.mode === mode) return;
    stop.reset();
    bridge.txHalt().catch(() => undefined);
    frame.changeSettings((d) => void (d.mode = mode));
    const band = s.settings.band.name;
    const row = bandRow(band);
    if (row) setBand(band, bandDialKhz(store.get().settings, band, mode, useContest, CONTEST_DEFINITIONS) ?? row.ft8);
    if (mode === "FT4") frame.toast("info", "FT4: 7.5 s slots. Check the dial is on the FT4 frequency and set your transmit level before calling.");
  }

  function followRigFrequency(hz: number, force: boolean) {
    if (!force && Date.now() - lastChange < RIG_SETTLE_MS) return;
    const band = followedBand(store.get().settings.band, hz);
    if (band !== null) frame.changeSettings((d) => void (d.band = band));
  }

  return { setBand, setMode, followRigFrequency, lastBandChangeMs: () => lastChange };
}
