// The settings document: one JSON object that the front end owns. The back end stores it as
// "settings.json" without reading it, so its layout, defaults, repairs of older documents and
// decoder presets all live here.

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

export interface StationSettings {
  call: string;
  grid: string;
  name: string;
  qth: string;
  power_w: number;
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

export interface RemoteSettings {
  enabled: boolean;
  port: number;
  pin: string;
  allow_tx: boolean;
}

/** Per dial table ("std" or a contest id): "{band}:ft8" or "{band}:ft4" to kHz. */
export type FreqTables = Record<string, Record<string, number>>;

export interface WyrAppSettings {
  enabled: boolean;
  allow_tx: boolean;
  max_arm_secs: number;
}

export interface ServicesSettings {
  qrz_user: string;
  qrz_pass: string;
  qrz_lookup: boolean;
  wyrlog_lookup: boolean;
  lookup_first: string;
  qrz_key: string;
  qrz_upload: boolean;
  qslmaster_key: string;
  qslmaster_upload: boolean;
  lotw_user: string;
  lotw_pass: string;
  eqsl_user: string;
  eqsl_pass: string;
  confirm_auto: boolean;
  /** Node addresses "host:port". */
  cluster_hosts: string[];
  cluster_auto_hosts: string[];
  cluster_auto: boolean;
  psk_on: boolean;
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

export interface ClockSettings {
  sync: boolean;
  server: string;
  custom_server: string;
  interval_s: number;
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

export interface MapSettings {
  terminator: boolean;
  paths: boolean;
}

export interface SpotSettings {
  enabled: boolean;
  band: string;
  window_min: number;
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

export interface Settings {
  input: InputSettings;
  station: StationSettings;
  audio: AudioSettings;
  radio: RadioSettings;
  decoder: DecoderSettings;
  qso: QsoSettings;
  contest: ContestSettings;
  reporting: ReportingSettings;
  remote: RemoteSettings;
  freqs: FreqTables;
  wyrapp: WyrAppSettings;
  services: ServicesSettings;
  display: DisplaySettings;
  clock: ClockSettings;
  alerts: AlertSettings;
  map: MapSettings;
  spots: SpotSettings;
  advanced: AdvancedSettings;
  band: BandSetting;
  /** "FT8" or "FT4". */
  mode: string;
  rx_freq: number;
  tx_freq: number;
}

/** The first entry of the cluster view's node list is this node. */
export const DEFAULT_CLUSTER_NODE = "dxc.ve7cc.net:23";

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

const DEFAULTS: Settings = {
  input: { source: "audio", udp_address: "127.0.0.1:2237", udp_auto_start: true, udp_import_qsos: true },
  station: { call: "", grid: "", name: "", qth: "", power_w: 100 },
  audio: {
    input: "",
    channel: "left",
    output: "",
    auto_start: true,
    save_wavs: false,
    wav_dir: "",
    replay_folder: "",
    replay_speed: 1,
  },
  radio: {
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
  decoder: {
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
  qso: {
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
  contest: {
    type: "none",
    exch: { fd_class: "1A", fd_section: "", ru_state: "", grid6: "", serial_digits: 4 },
    export_dir: "",
    cq_tag: {},
  },
  reporting: {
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
  remote: { enabled: false, port: 8765, pin: "", allow_tx: false },
  freqs: {},
  wyrapp: { enabled: false, allow_tx: false, max_arm_secs: 300 },
  services: {
    qrz_user: "",
    qrz_pass: "",
    qrz_lookup: true,
    wyrlog_lookup: true,
    lookup_first: "wyrlog",
    qrz_key: "",
    qrz_upload: false,
    qslmaster_key: "",
    qslmaster_upload: false,
    lotw_user: "",
    lotw_pass: "",
    eqsl_user: "",
    eqsl_pass: "",
    confirm_auto: false,
    cluster_hosts: [DEFAULT_CLUSTER_NODE],
    cluster_auto_hosts: [],
    cluster_auto: false,
    psk_on: true,
  },
  display: {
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
  clock: { sync: true, server: "auto", custom_server: "", interval_s: 30 },
  alerts: {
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
  map: { terminator: true, paths: true },
  spots: { enabled: true, band: "", window_min: 60 },
  advanced: { show_matches: false, log_level: "info", usage_stats: true, install_id: "" },
  band: { name: "20m", dial_khz: 14074 },
  mode: "FT8",
  rx_freq: 1500,
  tx_freq: 1500,
};

/** A fresh copy of the defaults, free to change. */
export function defaultSettings(): Settings {
  return structuredClone(DEFAULTS);
}

// ---- What happens to each key -------------------------------------------------------------

export interface KeyRule {
  /** Where the back end keeps it: the settings file, or the system's credential store. */
  saved: "file" | "credentials";
  /** Carried to pop-out windows by the store mirror. */
  popout: boolean;
  /** Sent to remote-screen browsers; secrets are blanked there. */
  remoteScreen: boolean;
  /** Set by choosing a decoder preset. */
  preset: boolean;
}

// Pop-outs show the same operator's data as the main window, so every key reaches them; only the
// remote screen, a browser elsewhere on the network, goes without the secrets.
const KEPT: KeyRule = { saved: "file", popout: true, remoteScreen: true, preset: false };
const PRESET: KeyRule = { ...KEPT, preset: true };
// A service user name: in the credential store and out of backups, but not secret.
const ACCOUNT: KeyRule = { ...KEPT, saved: "credentials" };
const SECRET: KeyRule = { ...ACCOUNT, remoteScreen: false };

/** A member's rule, with exceptions for some of a group's fields. */
export type KeyEntry<T> = KeyRule & { fields?: T extends object ? { readonly [F in keyof T]?: KeyRule } : never };

export const SETTINGS_KEYS: { readonly [K in keyof Settings]: KeyEntry<Settings[K]> } = {
  input: KEPT,
  station: KEPT,
  audio: KEPT,
  radio: KEPT,
  decoder: {
    ...KEPT,
    fields: {
      passes: PRESET,
      coherent: PRESET,
      align_full: PRESET,
      subtract: PRESET,
      align_tries: PRESET,
      osd_order: PRESET,
      osd_candidates: PRESET,
      ap: PRESET,
      ap_calls: PRESET,
      ap_pairs: PRESET,
      ap_top: PRESET,
      ap_candidates: PRESET,
    },
  },
  qso: KEPT,
  contest: KEPT,
  reporting: KEPT,
  remote: { ...KEPT, fields: { pin: SECRET } },
  freqs: KEPT,
  wyrapp: KEPT,
  services: {
    ...KEPT,
    fields: {
      qrz_user: ACCOUNT,
      qrz_pass: SECRET,
      qrz_key: SECRET,
      qslmaster_key: SECRET,
      lotw_user: ACCOUNT,
      lotw_pass: SECRET,
      eqsl_user: ACCOUNT,
      eqsl_pass: SECRET,
    },
  },
  display: KEPT,
  clock: KEPT,
  alerts: KEPT,
  map: KEPT,
  spots: KEPT,
  advanced: KEPT,
  band: KEPT,
  mode: KEPT,
  rx_freq: KEPT,
  tx_freq: KEPT,
};

/** A group's field named in the key table's exceptions. */
export interface FieldRef {
  group: keyof Settings;
  field: string;
}

/** The group fields whose rule passes the test (members without exceptions are not listed). */
export function fieldsWhere(test: (rule: KeyRule) => boolean): FieldRef[] {
  const found: FieldRef[] = [];
  for (const group of Object.keys(SETTINGS_KEYS) as (keyof Settings)[]) {
    const fields = (SETTINGS_KEYS[group].fields ?? {}) as Record<string, KeyRule>;
    for (const [field, rule] of Object.entries(fields)) if (test(rule)) found.push({ group, field });
  }
  return found;
}

/** A copy of the document with the text fields that fail the test emptied. */
export function blankFields(doc: Settings, keep: (rule: KeyRule) => boolean): Settings {
  const copy = structuredClone(doc);
  for (const { group, field } of fieldsWhere((rule) => !keep(rule))) {
    (copy[group] as unknown as Record<string, unknown>)[field] = "";
  }
  return copy;
}

// ---- Decoder presets ----------------------------------------------------------------------

export type PresetField =
  | "passes"
  | "coherent"
  | "align_full"
  | "subtract"
  | "align_tries"
  | "osd_order"
  | "osd_candidates"
  | "ap"
  | "ap_calls"
  | "ap_pairs"
  | "ap_top"
  | "ap_candidates";

export interface DecoderPreset {
  id: string;
  label: string;
  values: Pick<DecoderSettings, PresetField>;
}

// One row of the preset table, its values in the table's column order.
function preset(
  id: string,
  label: string,
  passes: number,
  coherent: number,
  align_full: number,
  subtract: boolean,
  align_tries: number,
  osd_order: number,
  osd_candidates: number,
  ap: boolean,
  ap_calls: number,
  ap_pairs: number,
  ap_top: number,
  ap_candidates: number,
): DecoderPreset {
  const values = { passes, coherent, align_full, subtract, align_tries, osd_order, osd_candidates };
  return { id, label, values: { ...values, ap, ap_calls, ap_pairs, ap_top, ap_candidates } };
}

/** In the order the depth is matched against them. */
export const DECODER_PRESETS: readonly DecoderPreset[] = [
  preset("fast", "Fast", 1, 1, 0, false, 1, 0, 0, false, 0, 0, 0, 0),
  preset("normal", "Normal", 2, 2, 4, true, 1, 1, 30, true, 30, 100, 3, 30),
  preset("deep", "Deep", 3, 3, 8, true, 3, 2, 60, true, 100, 300, 8, 60),
  preset("max", "Quorvane", 4, 3, 12, true, 5, 3, 120, true, 200, 400, 12, 120),
  preset("extreme", "Extreme", 5, 3, 24, true, 10, 3, 120, true, 200, 400, 12, 120),
];

export const PRESET_FIELDS = fieldsWhere((rule) => rule.preset).map((ref) => ref.field as PresetField);

/** The first preset whose fields all equal the decoder's, else "custom". */
export function presetOf(decoder: DecoderSettings): string {
  const match = DECODER_PRESETS.find((p) => PRESET_FIELDS.every((f) => p.values[f] === decoder[f]));
  return match ? match.id : "custom";
}

/** The document with a preset's fields and depth set; an unknown id changes nothing. */
export function applyPreset(doc: Settings, id: string): Settings {
  const chosen = DECODER_PRESETS.find((p) => p.id === id);
  if (!chosen) return doc;
  return updateSettings(doc, (draft) => {
    Object.assign(draft.decoder, chosen.values);
  });
}

/** The store's one way to change settings: on a copy, with the preset name recomputed. */
export function updateSettings(doc: Settings, change: (draft: Settings) => void): Settings {
  const draft = structuredClone(doc);
  change(draft);
  draft.decoder.depth = presetOf(draft.decoder);
  return draft;
}

// ---- Normalising a loaded document --------------------------------------------------------

type Json = Record<string, unknown>;

function isObject(v: unknown): v is Json {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function kind(v: unknown): string {
  if (v === null) return "null";
  return Array.isArray(v) ? "array" : typeof v;
}

// A loaded value of another JSON type than the default (a damaged or hand-edited file) keeps the
// default, so that no view meets a text where it counts on a list. Loaded keys the defaults lack
// stay inside a group.
function overlay<T>(defaults: T, loaded: unknown): T {
  const out: Json = { ...(defaults as Json) };
  if (!isObject(loaded)) return out as T;
  for (const [key, value] of Object.entries(loaded)) {
    if (!(key in out) || kind(out[key]) === kind(value)) out[key] = value;
  }
  return out as T;
}

const RETIRED_KEYS: { readonly [K in keyof Settings]?: readonly string[] } = {
  qso: ["auto_reply_cq", "reply_filter_new_only", "reply_filter_dx_only", "reply_min_snr", "reply_max_km", "only_calls"],
  contest: ["skip_dupes"],
};

// Public cluster nodes that no longer serve, dropped from the operator's lists; lower case.
const RETIRED_CLUSTER_NODES: ReadonlySet<string> = new Set([
  "dxc.wa9pie.net:8000",
  "dxc.k1ttt.net:7373",
  "k1ttt.net:7373",
  "dx.k3lr.com:23",
  "dxc.w1nr.net:7300",
  "w6cua.no-ip.org:7300",
  "n7od.pentux.net:7300",
  "dxc.kb8pmy.net:7300",
  "dxc.ai9t.com:7300",
  "k8smc.ddns.net:7300",
  "dxc.w0mw.net:7300",
  "cluster.w4ax.net:7300",
  "dxc.n4jq.net:7373",
  "dx.w9pa.net:7300",
  "dxc.ve3zin.ca:7300",
  "dxc.va3rr.ca:8000",
  "gb7dxm.dyndns.org:7300",
  "gb7uk.dyndns.org:7300",
  "dxc.oz5bbs.dk:7300",
  "dxc.oh2aq.kolumbus.fi:7300",
  "dxc.sm7gvf.se:7300",
  "dxc.pi4cc.nl:7300",
  "db0sue.dyndns.org:8000",
  "dxc.iz3mez.it:7300",
  "ea4rch.dyndns.org:7300",
  "dxc.f5len.fr:7300",
  "dxc.lu4dx.ar:7300",
  "dxc.ja1ygx.jp:7300",
  "dxc.vk2mp.net:7300",
]);

function withoutRetiredNodes(hosts: unknown[]): string[] {
  return hosts.filter(
    (h): h is string => typeof h === "string" && !RETIRED_CLUSTER_NODES.has(h.toLowerCase()),
  );
}

const RIG_CONNECTIONS: readonly string[] = [
  "none", "omnirig", "rigctld", "flex", "flrig", "icom", "yaesu", "yaesu_legacy", "kenwood", "elecraft",
];

function oneOf<T extends string>(value: string, allowed: readonly string[], otherwise: T): T {
  return (allowed.includes(value) ? value : otherwise) as T;
}

function mergeAlertEvents(loadedAlerts: unknown): Record<AlertEventId, AlertEvent> {
  const loaded = isObject(loadedAlerts) ? loadedAlerts : {};
  const loadedEvents = isObject(loaded.events) ? loaded.events : {};
  const events = {} as Record<AlertEventId, AlertEvent>;
  for (const id of ALERT_EVENT_IDS) events[id] = overlay(DEFAULT_ALERT_EVENTS[id], loadedEvents[id]);
  // Documents from before per-event alerts had three switches.
  if (!isObject(loaded.events)) {
    const older: [string, AlertEventId][] = [["on_my_call", "my_call"], ["on_cq_new", "cq_new"], ["on_cq_dx", "cq_dx"]];
    for (const [key, id] of older) if (typeof loaded[key] === "boolean") events[id].on = loaded[key] as boolean;
  }
  return events;
}

// Defaults of earlier versions that are moved to the present ones.
function moveOldDefaults(doc: Settings): void {
  if (doc.radio.poll_s >= 1) doc.radio.poll_s = 0.3;
  if (doc.display.dial_mhz_digits === 3) doc.display.dial_mhz_digits = 6;
  if (doc.display.table_rows === 1200) doc.display.table_rows = 1000;
  if (doc.display.table_keep < 50) doc.display.table_keep = 500;
  if (doc.decoder.decode_at_s === 14) doc.decoder.decode_at_s = 13.5;
  if (doc.decoder.f_min === 150 && doc.decoder.f_max === 3500) {
    doc.decoder.f_min = 100;
    doc.decoder.f_max = 3000;
  }
}

/** The complete document for whatever was loaded (a saved document, a backup's, or nothing). */
export function normalizeSettings(loaded: unknown): Settings {
  const doc = defaultSettings();
  const target = doc as unknown as Json;
  const source: Json = isObject(loaded) ? structuredClone(loaded) : {};
  for (const key of Object.keys(target)) {
    if (!(key in source)) continue;
    const value = source[key];
    if (isObject(target[key])) target[key] = overlay(target[key], value);
    else if (kind(target[key]) === kind(value)) target[key] = value;
  }
  // The exchange is one level further down; an older one lacking a field keeps its default.
  doc.contest.exch = overlay(DEFAULTS.contest.exch, doc.contest.exch);
  doc.alerts.events = mergeAlertEvents(source.alerts);

  for (const [group, keys] of Object.entries(RETIRED_KEYS)) {
    for (const key of keys) delete (target[group] as Json)[key];
  }

  const radio = doc.radio;
  radio.connection = oneOf(radio.connection, RIG_CONNECTIONS, "none");
  radio.serial_ptt = oneOf(radio.serial_ptt, ["cat", "rts", "dtr"], "cat");
  radio.ptt = oneOf(radio.ptt, ["cat", "vox"], radio.connection === "none" ? "vox" : "cat");

  moveOldDefaults(doc);
  doc.services.cluster_hosts = withoutRetiredNodes(doc.services.cluster_hosts);
  doc.services.cluster_auto_hosts = withoutRetiredNodes(doc.services.cluster_auto_hosts);

  doc.decoder.depth = presetOf(doc.decoder);
  return doc;
}
