// The frame's members of the settings document: the station, the display, the band and mode.

import type { SettingsSections } from "./feature";
import { KEPT } from "./settingsKeys";

export interface StationSettings {
  call: string;
  grid: string;
  name: string;
  qth: string;
  power_w: number;
}

export interface DisplaySettings {
  theme: string;
  wf_palette: string;
  wf_auto: boolean;
  wf_gain: number;
  wf_contrast: number;
  wf_row_px: number;
  wf_f_lo: number;
  wf_f_hi: number;
  wf_spectrum: boolean;
  wf_labels: boolean;
  wf_slot_lines: boolean;
  wf_3d: boolean;
  wf_smooth: boolean;
  table_order: string;
  table_font: number;
  table_rows: number;
  table_keep: number;
  show_dt: boolean;
  show_method: boolean;
  time_format: string;
  dial_mhz_digits: number;
  units: string;
  low_power: boolean;
  light_draw: boolean;
}

export interface AdvancedSettings {
  show_matches: boolean;
  log_level: string;
  usage_stats: boolean;
  install_id: string;
}

export interface BandSetting {
  name: string;
  dial_khz: number;
}

export interface FrameSettings {
  station: StationSettings;
  display: DisplaySettings;
  advanced: AdvancedSettings;
  band: BandSetting;
  /** "FT8" or "FT4". */
  mode: string;
}

export const FRAME_SETTINGS: SettingsSections<FrameSettings> = {
  station: {
    defaults: { call: "", grid: "", name: "", qth: "", power_w: 100 },
    keys: KEPT,
  },
  display: {
    defaults: {
      theme: "dark",
      wf_palette: "turbo",
      wf_auto: true,
      wf_gain: 35,
      wf_contrast: 55,
      wf_row_px: 2,
      wf_f_lo: 100,
      wf_f_hi: 3100,
      wf_spectrum: true,
      wf_labels: true,
      wf_slot_lines: true,
      wf_3d: false,
      wf_smooth: true,
      table_order: "newest_top",
      table_font: 12,
      table_rows: 1000,
      table_keep: 500,
      show_dt: true,
      show_method: false,
      time_format: "HHMMSS",
      dial_mhz_digits: 6,
      units: "km",
      low_power: false,
      light_draw: false,
    },
    keys: KEPT,
    repair(display) {
      // Defaults of earlier versions.
      if (display.dial_mhz_digits === 3) display.dial_mhz_digits = 6;
      if (display.table_rows === 1200) display.table_rows = 1000;
      if (display.table_keep < 50) display.table_keep = 500;
    },
  },
  advanced: {
    defaults: { show_matches: false, log_level: "info", usage_stats: true, install_id: "" },
    keys: KEPT,
  },
  band: {
    defaults: { name: "20m", dial_khz: 14074 },
    keys: KEPT,
  },
  mode: {
    defaults: "FT8",
    keys: KEPT,
  },
};
