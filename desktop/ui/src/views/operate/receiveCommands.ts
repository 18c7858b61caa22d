// Reception: the audio source, the decoder, alerts, and the UDP traffic with other programs.

import { createInvoke, given, type JsonObject, type Transport } from "../../app/call";

/** The decoder options; keys left out take the back end's defaults. */
export interface DecoderOpts {
  f_min?: number;
  f_max?: number;
  passes?: number;
  subtract?: boolean;
  align_tries?: number;
  osd_order?: number;
  osd_candidates?: number;
  ap?: boolean;
  ap_calls?: number;
  ap_pairs?: number;
  ap_top?: number;
  ap_candidates?: number;
  min_tone_matches?: number;
  coherent?: number;
  align_full?: number;
  threads?: number;
  my_call?: string;
  contest_types?: boolean;
  decode_at_s?: number;
  ft4?: boolean;
  dial_khz?: number;
  save_wavs?: boolean;
  wav_dir?: string;
  log_all_txt?: boolean;
  log_dir?: string;
  udp?: boolean;
  udp_host?: string;
  udp_port?: number;
  udp_id?: string;
  udp2?: boolean;
  udp2_host?: string;
  udp2_port?: number;
  hrd?: boolean;
  hrd_host?: string;
  hrd_port?: number;
  grid?: string;
}

/** Where reception takes its audio from. */
export type SourceSpec =
  | { kind: "live"; device: string | null; channel: string }
  | { kind: "replay"; folder: string; speed: number };

export interface AudioDeviceInfo {
  name: string;
  is_default: boolean;
  sample_rate: number;
  channels: number;
}

export interface AudioDeviceLists {
  inputs: AudioDeviceInfo[];
  outputs: AudioDeviceInfo[];
}

export interface DecodeRecord {
  slot: string;
  slot_ms: number;
  snr: number;
  dt: number;
  freq: number;
  message: string;
  ap: string | null;
  method: "ap" | "osd" | "bp";
  matches: number;
  sync: number;
}

export interface AlertReq {
  device?: string | null;
  sound: string;
  file?: string | null;
  speak?: string | null;
  volume: number;
  rate?: number | null;
  voice?: string | null;
}

/** The transmit state other programs see in WSJT-X Status messages. */
export interface UdpTx {
  dx_call: string;
  dx_grid: string;
  report: string;
  tx_enabled: boolean;
  transmitting: boolean;
  tx_message: string;
  /** The transmit offset in Hz. */
  df: number;
  /** The receive offset in Hz; left out: the same as df. */
  rx_df?: number | null;
}

/** A logged contact forwarded to other programs. */
export interface LoggedQso {
  call: string;
  grid: string;
  dial_hz: number;
  mode: string;
  rst_sent: string;
  rst_rcvd: string;
  my_call: string;
  my_grid: string;
  comments: string;
  time_on_ms: number;
  time_off_ms: number;
  adif: string;
}

export interface SlotPayload {
  slot: string;
  slot_ms: number;
}

/** The events of reception and of the UDP traffic with other programs. */
export interface ReceiveEvents {
  "wf-rows": { rows: number[][]; t_ms: number };
  level: { peak: number | null; rms: number | null };
  decode: DecodeRecord;
  slot: SlotPayload;
  "slot-decoding": SlotPayload;
  "slot-done": SlotPayload & { count: number; elapsed_ms: number };
  "rx-state": { state: "running" | "error" | "stopped"; message: string };
  "udp-reply": { message: string; df: number; snr: number; dt: number | null; ms_since_midnight: number };
  "udp-halt": { auto_only: boolean };
  "udp-in-status": JsonObject;
  "udp-in-logged": JsonObject;
  "udp-in-state": JsonObject;
  "udp-in-clear": null;
}

export interface ReceiveCommands {
  decodeFile(path: string, opts: DecoderOpts): Promise<DecodeRecord[]>;
  decoderFocus(hz: number): Promise<null>;
  listAudio(): Promise<AudioDeviceLists>;
  listVoices(): Promise<string[]>;
  playAlert(req: AlertReq, wait?: boolean | null): Promise<null>;
  sendQsoLogged(qso: LoggedQso): Promise<boolean>;
  setDecoderOpts(opts: DecoderOpts): Promise<null>;
  startRx(source: SourceSpec, opts: DecoderOpts): Promise<null>;
  stopRx(): Promise<null>;
  udpInHalt(): Promise<null>;
  udpInReply(message: string, df: number, snr: number, dt: number, msSinceMidnight: number, ft4: boolean): Promise<null>;
  startUdpIn(address: string): Promise<null>;
  stopUdpIn(): Promise<null>;
  udpStatus(info: UdpTx): Promise<null>;
}

export function createReceiveCommands(transport: Transport): ReceiveCommands {
  const inv = createInvoke(transport);
  return {
    decodeFile: (path, opts) => inv("decode_file", { path, opts }),
    decoderFocus: (hz) => inv("decoder_focus", { hz }),
    listAudio: () => inv("list_audio_devices"),
    listVoices: () => inv("list_voices"),
    playAlert: (req, wait) => inv("play_alert", { req, wait: given(wait) }),
    sendQsoLogged: (qso) => inv("send_qso_logged", { qso }),
    setDecoderOpts: (opts) => inv("set_decoder_opts", { opts }),
    startRx: (source, opts) => inv("start_rx", { source, opts }),
    stopRx: () => inv("stop_rx"),
    udpInHalt: () => inv("udp_in_halt"),
    udpInReply: (message, df, snr, dt, msSinceMidnight, ft4) =>
      inv("udp_in_reply", { message, df, snr, dt, msSinceMidnight, ft4 }),
    startUdpIn: (address) => inv("udp_in_start", { address }),
    stopUdpIn: () => inv("udp_in_stop"),
    udpStatus: (info) => inv("udp_status", { info }),
  };
}
