// The log view's members of the settings document: contests and where contacts are reported and kept.

import type { SettingsSections } from "../../app/feature";
import { KEPT } from "../../app/settingsKeys";
import { deleteKeys, overlay } from "../../app/settingsMerge";

export interface ContestExchange {
  fd_class: string;
  fd_section: string;
  ru_state: string;
  grid6: string;
  serial_digits: number;
}

export interface ContestSettings {
  type: string;
  exch: ContestExchange;
  export_dir: string;
  /** Per contest id. */
  cq_tag: Record<string, { on: boolean; text: string }>;
}

export interface ReportingSettings {
  udp: boolean;
  udp_host: string;
  udp_port: number;
  udp_id: string;
  udp2: boolean;
  udp2_host: string;
  udp2_port: number;
  hrd: boolean;
  hrd_host: string;
  hrd_port: number;
  log_all_txt: boolean;
  log_dir: string;
  adif_dir: string;
  sync_path: string;
  sync_auto: boolean;
  /** "any" or "band". */
  dxcc_scope: string;
}

export interface LogSettings {
  contest: ContestSettings;
  reporting: ReportingSettings;
}

const CONTEST_EXCHANGE: ContestExchange = { fd_class: "1A", fd_section: "", ru_state: "", grid6: "", serial_digits: 4 };

export const LOG_SETTINGS: SettingsSections<LogSettings> = {
  contest: {
    defaults: {
      type: "none",
      exch: CONTEST_EXCHANGE,
      export_dir: "",
      cq_tag: {},
    },
    keys: KEPT,
    repair(contest) {
      // The exchange is one level further down; an older one lacking a field keeps its default.
      contest.exch = overlay(CONTEST_EXCHANGE, contest.exch);
      deleteKeys(contest, ["skip_dupes"]);
    },
  },
  reporting: {
    defaults: {
      udp: false,
      udp_host: "127.0.0.1",
      udp_port: 2237,
      udp_id: "WYR Decoder",
      udp2: false,
      udp2_host: "127.0.0.1",
      udp2_port: 2238,
      hrd: false,
      hrd_host: "127.0.0.1",
      hrd_port: 2333,
      log_all_txt: false,
      log_dir: "",
      adif_dir: "",
      sync_path: "",
      sync_auto: true,
      dxcc_scope: "any",
    },
    keys: KEPT,
  },
};
