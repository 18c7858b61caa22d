// The operating view's members of the settings document: the audio and UDP input, the rig, the
// decoder, the QSO sequencer, the alerts and the receive and transmit offsets.

import type { SettingsSections } from "../../app/feature";
import { KEPT, PRESET } from "../../app/settingsKeys";
import { deleteKeys, isObject, oneOf, overlay } from "../../app/settingsMerge";
import { presetOf, PRESET_FIELDS } from "./decoderPresets";

export type RigConnection =
  | "none"
  | "omnirig"
  | "rigctld"
  | "flex"
  | "flrig"
  | "icom"
  | "yaesu"
  | "yaesu_legacy"
  | "kenwood"
  | "elecraft";

export type SerialPtt = "cat" | "rts" | "dtr";

export type RigPtt = "cat" | "vox";

export interface InputSettings {
  /** "audio" or "udp". */
  source: string;
  udp_address: string;
  udp_auto_start: boolean;
  udp_import_qsos: boolean;
}

export interface AudioSettings {
  input: string;
  channel: string;
  output: string;
  auto_start: boolean;
  save_wavs: boolean;
  wav_dir: string;
  replay_folder: string;
  replay_speed: number;
}

export interface RadioSettings {
  connection: RigConnection;
  flex_host: string;
  flex_slice: number;
  flex_dax: boolean;
  flrig_host: string;
  flrig_port: number;
  civ_address: string;
  serial_ptt: SerialPtt;
  omnirig_rig: number;
  auto_connect: boolean;
  set_data_mode: boolean;
  follow_rig: boolean;
  rigctld_host: string;
  rigctld_port: number;
  serial_port: string;
  baud: number;
  ptt: RigPtt;
  split: string;
  poll_s: number;
  tx_delay_ms: number;
  tx_level: number;
}

export interface DecoderSettings {
  /** A preset id of `DECODER_PRESETS`, or "custom". */
  depth: string;
  f_min: number;
  f_max: number;
  passes: number;
  subtract: boolean;
  align_tries: number;
  osd_order: number;
  osd_candidates: number;
  ap: boolean;
  ap_calls: number;
  ap_pairs: number;
  ap_top: number;
  ap_candidates: number;
  min_tone_matches: number;
  coherent: number;
  align_full: number;
  threads: number;
  /** "auto", "light", "balanced" or "full". */
  cpu_mode: string;
  decode_at_s: number;
  rx_only_window: boolean;
  rx_window_hz: number;
}

export interface QsoSettings {
  auto_seq: boolean;
  callers_policy: string;
  max_tries: number;
  watchdog_min: number;
  final_msg: string;
  final_free: string;
  send_73_after_rr73: boolean;
  tx_parity: string;
  hold_tx_freq: boolean;
  tx_freq_mode: string;
  call_cq_on_idle: boolean;
  skip_tx1: boolean;
  cq_modifier: string;
  auto_log: boolean;
  ignore_calls: string;
}

export type AlertEventId =
  | "my_call"
  | "new_dxcc"
  | "cq_new"
  | "cq_dx"
  | "qso_logged"
  | "wanted"
  | "confirmed"
  | "contest_mult";

export interface AlertEvent {
  on: boolean;
  /** "ding", "chime", "rise", "fanfare", "blip", "alarm", "none" or "file". */
  sound: string;
  speak: boolean;
  /** Spoken text; {call}, {country}, {band} and {snr} are filled in. */
  text: string;
  /** Title of the desktop notification; empty for none. */
  title: string;
  file: string;
  device: string;
}

export interface AlertSettings {
  sound: boolean;
  volume: number;
  device: string;
  voice: string;
  speech_rate: number;
  desktop_notify: boolean;
  wanted: string[];
  qrz_notify: boolean;
  events: Record<AlertEventId, AlertEvent>;
}

export interface OperateSettings {
  input: InputSettings;
  audio: AudioSettings;
  radio: RadioSettings;
  decoder: DecoderSettings;
  qso: QsoSettings;
  alerts: AlertSettings;
  rx_freq: number;
  tx_freq: number;
}

function alertEvent(on: boolean, sound: string, speak: boolean, text: string, title: string): AlertEvent {
  return { on, sound, speak, text, title, file: "", device: "" };
}

const DEFAULT_ALERT_EVENTS: Record<AlertEventId, AlertEvent> = {
  my_call: alertEvent(true, "chime", false, "{call} is calling you", "Someone is calling you"),
  new_dxcc: alertEvent(true, "fanfare", true, "New D X C C. {country}", "New DXCC"),
  cq_new: alertEvent(false, "blip", false, "CQ from {call}", ""),
  cq_dx: alertEvent(false, "ding", false, "CQ DX from {country}", "CQ DX"),
  qso_logged: alertEvent(true, "rise", false, "{call} logged", "QSO logged"),
  wanted: alertEvent(true, "chime", false, "Wanted station {call}", "Wanted station heard"),
  confirmed: alertEvent(true, "rise", false, "New confirmation", "New confirmation"),
  contest_mult: alertEvent(true, "ding", false, "New multiplier {call}", "New multiplier"),
};

export const ALERT_EVENT_IDS = Object.keys(DEFAULT_ALERT_EVENTS) as AlertEventId[];

const RETIRED_QSO_KEYS = ["auto_reply_cq", "reply_filter_new_only", "reply_filter_dx_only", "reply_min_snr", "reply_max_km", "only_calls"];

const RIG_CONNECTIONS: readonly string[] = [
  "none", "omnirig", "rigctld", "flex", "flrig", "icom", "yaesu", "yaesu_legacy", "kenwood", "elecraft",
];

function mergeAlertEvents(loadedAlerts: unknown): Record<AlertEventId, AlertEvent> {
  const loaded = isObject(loadedAlerts) ? loadedAlerts : {};
  const loadedEvents = isObject(loaded.events) ? loaded.events : {};
  const events = {} as Record<AlertEventId, AlertEvent>;
  for (const id of ALERT_EVENT_IDS) events[id] = overlay(DEFAULT_ALERT_EVENTS[id], loadedEvents[id]);
  // Documents from before per-event alerts had three switches.
  if (!isObject(loaded.events)) {
    const older: [string, AlertEventId][] = [["on_my_call", "my_call"], ["on_cq_new", "cq_new"], ["on_cq_dx", "cq_dx"]];
    for (const [key, id] of older) if (typeof loaded[key] === "boolean") events[id].on = loaded[key];
  }
  return events;
}

export const OPERATE_SETTINGS: SettingsSections<OperateSettings> = {
  input: {
    defaults: { source: "audio", udp_address: "127.0.0.1:2237", udp_auto_start: true, udp_import_qsos: true },
    keys: KEPT,
  },
  audio: {
    defaults: {
      input: "",
      channel: "left",
      output: "",
      auto_start: true,
      save_wavs: false,
      wav_dir: "",
      replay_folder: "",
      replay_speed: 1,
    },
    keys: KEPT,
  },
  radio: {
    defaults: {
      connection: "none",
      flex_host: "",
      flex_slice: 0,
      flex_dax: true,
      flrig_host: "127.0.0.1",
      flrig_port: 12345,
      civ_address: "94",
      serial_ptt: "cat",
      omnirig_rig: 1,
      auto_connect: true,
      set_data_mode: true,
      follow_rig: true,
      rigctld_host: "127.0.0.1",
      rigctld_port: 4532,
      serial_port: "",
      baud: 38400,
      ptt: "cat",
      split: "none",
      poll_s: 0.3,
      tx_delay_ms: 200,
      tx_level: 70,
    },
    keys: KEPT,
    repair(radio) {
      radio.connection = oneOf(radio.connection, RIG_CONNECTIONS, "none");
      radio.serial_ptt = oneOf(radio.serial_ptt, ["cat", "rts", "dtr"], "cat");
      radio.ptt = oneOf(radio.ptt, ["cat", "vox"], radio.connection === "none" ? "vox" : "cat");
      // 2 s was the default of earlier versions; any other stored interval is kept within bounds.
      if (radio.poll_s === 2) radio.poll_s = 0.3;
      radio.poll_s = Number.isFinite(radio.poll_s) ? Math.min(30, Math.max(0.15, radio.poll_s)) : 0.3;
    },
  },
  decoder: {
    defaults: {
      depth: "max",
      f_min: 100,
      f_max: 3000,
      passes: 4,
      subtract: true,
      align_tries: 5,
      osd_order: 3,
      osd_candidates: 120,
      ap: true,
      ap_calls: 200,
      ap_pairs: 400,
      ap_top: 12,
      ap_candidates: 120,
      min_tone_matches: 35,
      coherent: 3,
      align_full: 12,
      threads: 0,
      cpu_mode: "auto",
      decode_at_s: 13.5,
      rx_only_window: false,
      rx_window_hz: 100,
    },
    keys: { ...KEPT, fields: Object.fromEntries(PRESET_FIELDS.map((f) => [f, PRESET])) },
    repair(decoder) {
      // Defaults of earlier versions.
      if (decoder.decode_at_s === 14) decoder.decode_at_s = 13.5;
      if (decoder.f_min === 150 && decoder.f_max === 3500) {
        decoder.f_min = 100;
        decoder.f_max = 3000;
      }
      decoder.depth = presetOf(decoder);
    },
    afterChange(decoder) {
      decoder.depth = presetOf(decoder);
    },
  },
  qso: {
    defaults: {
      auto_seq: true,
      callers_policy: "first",
      max_tries: 5,
      watchdog_min: 6,
      final_msg: "RR73",
      final_free: "",
      send_73_after_rr73: true,
      tx_parity: "auto",
      hold_tx_freq: false,
      tx_freq_mode: "follow_rx",
      call_cq_on_idle: false,
      skip_tx1: false,
      cq_modifier: "",
      auto_log: true,
      ignore_calls: "",
    },
    keys: KEPT,
    repair: (qso) => deleteKeys(qso, RETIRED_QSO_KEYS),
  },
  alerts: {
    defaults: {
      sound: true,
      volume: 60,
      device: "",
      voice: "",
      speech_rate: 0,
      desktop_notify: true,
      wanted: [],
      qrz_notify: true,
      events: DEFAULT_ALERT_EVENTS,
    },
    keys: KEPT,
    repair(alerts, loaded) {
      alerts.events = mergeAlertEvents(loaded);
    },
  },
  rx_freq: {
    defaults: 1500,
    keys: KEPT,
  },
  tx_freq: {
    defaults: 1500,
    keys: KEPT,
  },
};
