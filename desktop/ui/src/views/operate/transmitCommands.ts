// Transmission and rig control.

import { createInvoke, type JsonObject, type Transport } from "../../app/call";

export interface TxRequest {
  message: string;
  freq_hz: number;
  level: number;
  /** None: the system's default output. */
  output: string | null;
  ptt: string;
  ptt_delay_ms: number;
  /** 0 or 1; null for a tune. */
  parity: number | null;
  /** Seconds of carrier for a tune; absent otherwise. */
  tune_s?: number;
  ft4: boolean;
  /** A transmission of a contact a phone started: sent only while the phone's arming runs. */
  from_phone?: boolean;
}

export interface CatConfig {
  kind: string;
  rigctld_host: string;
  rigctld_port: number;
  omnirig_rig: number;
  poll_s: number;
  flex_host: string;
  flex_slice: number;
  flex_dax: boolean;
  flrig_host: string;
  flrig_port: number;
  serial_port: string;
  baud: number;
  civ_address: string;
  serial_ptt: string;
}

export interface RigStatus {
  connected: boolean;
  online: boolean;
  freq_hz: number;
  mode: string;
  tx: boolean;
  name: string;
  detail: string;
}

export interface SerialPortInfo {
  name: string;
  desc: string;
}

export interface TransmitEvents {
  "rig-status": RigStatus;
  "tx-state": JsonObject & { state: string };
}

export interface TransmitCommands {
  catConnect(cfg: CatConfig): Promise<RigStatus>;
  catDisconnect(): Promise<null>;
  catPttTest(ms: number): Promise<null>;
  catSetFreq(hz: number): Promise<null>;
  catSetModeDigital(): Promise<null>;
  catStatus(): Promise<RigStatus>;
  listSerialPorts(): Promise<SerialPortInfo[]>;
  rigLogExport(settingsSummary: string): Promise<string>;
  txHalt(): Promise<null>;
  txStart(req: TxRequest): Promise<null>;
}

export function createTransmitCommands(transport: Transport): TransmitCommands {
  const inv = createInvoke(transport);
  return {
    catConnect: (cfg) => inv("cat_connect", { cfg }),
    catDisconnect: () => inv("cat_disconnect"),
    catPttTest: (ms) => inv("cat_ptt_test", { ms }),
    catSetFreq: (hz) => inv("cat_set_freq", { hz }),
    catSetModeDigital: () => inv("cat_set_mode_digital"),
    catStatus: () => inv("cat_status"),
    listSerialPorts: () => inv("list_serial_ports"),
    rigLogExport: (settingsSummary) => inv("rig_log_export", { settingsSummary }),
    txHalt: () => inv("tx_halt"),
    txStart: (req) => inv("tx_start", { req }),
  };
}
