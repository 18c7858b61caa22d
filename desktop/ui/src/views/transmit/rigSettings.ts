// The rig connection settings: the kinds offered, what a change of kind brings with it, the
// configuration sent to the back end, and the rule that brings the rig back to its data mode.

import type { RadioSettings, RigConnection } from "../operate/settings";
import type { CatConfig, RigStatus } from "../operate/transmitCommands";

export const RIG_KINDS: readonly { value: RigConnection; label: string; baud?: number }[] = [
  { value: "none", label: "None (VOX / manual)" },
  { value: "omnirig", label: "OmniRig (Windows)" },
  { value: "flex", label: "FlexRadio (SmartSDR)" },
  { value: "flrig", label: "FLRig" },
  { value: "rigctld", label: "Hamlib rigctld" },
  { value: "icom", label: "Icom / Xiegu (serial CI-V)", baud: 19200 },
  { value: "yaesu", label: "Yaesu FT-991A, FTDX, FT-710, FT-891 (serial)", baud: 38400 },
  { value: "yaesu_legacy", label: "Yaesu FT-817 / 818 / 857 / 897 (serial)", baud: 4800 },
  { value: "kenwood", label: "Kenwood TS-590, TS-890, TS-2000 (serial)", baud: 9600 },
  { value: "elecraft", label: "Elecraft K3, K4, KX3, KX2 (serial)", baud: 38400 },
];

export function isSerialKind(kind: string): boolean {
  return RIG_KINDS.some((k) => k.value === kind && k.baud !== undefined);
}

export const ICOM_MODELS: readonly [string, string][] = [
  ["IC-7300", "94"],
  ["IC-7300 MK2", "B6"],
  ["IC-705", "A4"],
  ["IC-7610", "98"],
  ["IC-9700", "A2"],
  ["IC-7100", "88"],
  ["IC-7200", "76"],
  ["IC-7410", "80"],
  ["IC-7600", "7A"],
  ["IC-7700", "74"],
  ["IC-7800", "6A"],
  ["IC-7851", "8E"],
  ["IC-9100", "7C"],
  ["IC-7000 / Xiegu G90, X6100", "70"],
  ["Xiegu X5105", "52"],
  ["IC-756PRO III", "6E"],
  ["IC-756PRO II", "64"],
  ["IC-756PRO", "5C"],
  ["IC-746PRO", "66"],
  ["IC-746", "56"],
  ["IC-706MKIIG", "58"],
  ["IC-703", "68"],
  ["IC-718", "5E"],
  ["IC-910", "60"],
];

export const BAUD_RATES = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];

/** Choosing a kind: a FlexRadio stops following the rig, another serial kind takes its usual speed. */
export function chooseKind(radio: RadioSettings, kind: RigConnection): void {
  if (kind === radio.connection) return;
  if (kind === "flex") radio.follow_rig = false;
  const baud = RIG_KINDS.find((k) => k.value === kind)?.baud;
  if (baud !== undefined) radio.baud = baud;
  radio.connection = kind;
}

export function catConfig(r: RadioSettings): CatConfig {
  return {
    kind: r.connection,
    rigctld_host: r.rigctld_host,
    rigctld_port: r.rigctld_port,
    omnirig_rig: r.omnirig_rig,
    poll_s: r.poll_s,
    flex_host: r.flex_host,
    flex_slice: r.flex_slice,
    flex_dax: r.flex_dax,
    flrig_host: r.flrig_host,
    flrig_port: r.flrig_port,
    serial_port: r.serial_port,
    baud: r.baud,
    civ_address: r.civ_address,
    serial_ptt: r.serial_ptt,
  };
}

export const NO_RIG: RigStatus = { connected: false, online: false, freq_hz: 0, mode: "", tx: false, name: "", detail: "" };

const DATA_MODES = ["DATA", "DIG", "PKT", "USB-D", "D-USB", "USB DATA"];
const AFTER_BAND_CHANGE_MS = 4000;
const REASSERT_EVERY_MS = 30_000;

export interface DataModeCheck {
  rig: RigStatus;
  setDataMode: boolean;
  udpSource: boolean;
  receiving: boolean;
  txState: string | null;
  nowMs: number;
  lastBandChangeMs: number;
  lastReassertMs: number;
}

/** The rig reports a mode that is not its data mode, and it is a good moment to say so. */
export function shouldReassertDataMode(c: DataModeCheck): boolean {
  const mode = c.rig.mode.toUpperCase();
  if (!c.rig.connected || !c.rig.online || c.rig.tx || mode === "" || DATA_MODES.some((m) => mode.includes(m))) return false;
  if (!c.setDataMode || c.udpSource || !c.receiving || c.txState === "tx") return false;
  return c.nowMs - c.lastBandChangeMs >= AFTER_BAND_CHANGE_MS && c.nowMs - c.lastReassertMs >= REASSERT_EVERY_MS;
}

/** The radio log's settings lines after the window's health report. */
export function radioSummary(health: string, r: RadioSettings, band: { name: string; dial_khz: number }, mode: string): string {
  return [
    health,
    "",
    `connection=${r.connection} flex_host=${r.flex_host} flex_slice=${r.flex_slice} flex_dax=${r.flex_dax} omnirig_rig=${r.omnirig_rig} ` +
      `rigctld=${r.rigctld_host}:${r.rigctld_port} flrig=${r.flrig_host}:${r.flrig_port} serial_port=${r.serial_port} baud=${r.baud} ` +
      `civ=${r.civ_address} ptt=${r.ptt} serial_ptt=${r.serial_ptt} set_data_mode=${r.set_data_mode} follow_rig=${r.follow_rig} ` +
      `poll_s=${r.poll_s} tx_delay_ms=${r.tx_delay_ms} tx_level=${r.tx_level}`,
    `band shown=${band.name} ${band.dial_khz} kHz  mode=${mode}`,
  ].join("\n");
}
