// What other parts hear of the sequencer, each sent only when it changed: the transmit status for
// the WSJT-X UDP listeners and the decoder's focus frequency.

import type { StartContext } from "../../app/feature";
import type { AppState } from "../../app/joined";
import type { UdpTx } from "../operate/receiveCommands";
import { isOpen } from "./seqSteps";

export function udpStatusInfo(s: AppState): UdpTx {
  const call = (s.qso.dx ?? s.selectedCall ?? "").toUpperCase();
  const grid = call === "" ? "" : (s.qso.dxGrid ?? s.heard[call]?.grid ?? "");
  const onAir = s.tx?.state === "tx";
  return {
    dx_call: call,
    dx_grid: grid,
    report: s.qso.sent !== null && call !== "" ? String(s.qso.sent) : "",
    tx_enabled: s.armed,
    transmitting: onAir,
    tx_message: onAir && typeof s.tx?.message === "string" ? s.tx.message : (s.qso.tx ?? ""),
    df: Math.round(s.settings.tx_freq),
    rx_df: Math.round(s.settings.rx_freq),
  };
}

export function decoderFocusHz(s: AppState): number {
  if (!s.armed || !isOpen(s.qso.phase)) return 0;
  return Math.round(s.qso.role === "cq" ? s.settings.tx_freq : s.settings.rx_freq);
}

export function startFeeds({ store, bridge }: StartContext): void {
  let status = "";
  let focus = -1;
  const ignore = () => undefined;
  store.subscribe((s) => {
    const info = udpStatusInfo(s);
    const text = JSON.stringify(info);
    if (text !== status) {
      status = text;
      bridge.udpStatus(info).catch(ignore);
    }
    const hz = decoderFocusHz(s);
    if (hz !== focus) {
      focus = hz;
      bridge.decoderFocus(hz).catch(ignore);
    }
  });
}
