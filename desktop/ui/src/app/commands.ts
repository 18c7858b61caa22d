// The front end's one road to the back end: a typed method per back-end command,
// the event subscription and the native dialogs, over the page's WebSocket or,
// when the page was opened without a launch token, over the browser demonstration twin.

import * as page from "./bridge";
import { createDemoTransport } from "./demoBridge";
import { createDialogs, type Dialogs } from "./dialogs";
import { subscribeEvents, type EventHandlers, type EventPayloads, type ViewEvent } from "./events";

export { COMMAND_NAMES } from "./commandManifest";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };
export type Args = Record<string, unknown>;

/**
 * What the bridge needs of a connection: the page's WebSocket (bridge.ts) or the demonstration twin.
 * A failed call rejects with the command's error value, or with an Error carrying it.
 */
export interface Transport {
  invoke(cmd: string, args: Args): Promise<unknown>;
  listen(event: string, fn: (payload: unknown) => void): () => void;
}

// ---- records sent with commands ----

/** A logged contact as the QSO log and the online services take it. */
export interface QsoDto {
  id: number;
  call: string;
  grid: string;
  band: string;
  mode: string;
  freq_hz: number;
  time_ms: number;
  rst_sent: string;
  rst_rcvd: string;
  comment: string;
  my_call: string;
  my_grid: string;
}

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

export interface TxRequest {
  message: string;
  freq_hz: number;
  level: number;
  output: string;
  ptt: string;
  ptt_delay_ms: number;
  /** 0 or 1; null for a tune. */
  parity: number | null;
  /** Seconds of carrier for a tune; absent otherwise. */
  tune_s?: number;
  ft4: boolean;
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
  df: number;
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

export interface AreaRequest {
  my_lat: number;
  my_lon: number;
  my_call: string;
  freq_mhz: number;
  month: number;
  hour_utc: number;
  ssn: number;
  grid_size?: number;
}

/** The data link's records are read by the link's own rules. */
export type LinkCmd = JsonObject & { kind: string };
export type LinkStartOpts = JsonObject;

// ---- answers ----

export interface AppInfo {
  name: string;
  version: string;
  core: string;
  threads: number;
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

export interface UpdateInfo {
  current: string;
  latest: string | null;
  available: boolean;
  url: string;
  notes: string | null;
}

export interface AudioDeviceLists {
  inputs: JsonObject[];
  outputs: JsonObject[];
}

export interface SerialPortInfo {
  name: string;
  desc: string;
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

export interface LogFileRead {
  changed: boolean;
  mtime_ms?: number;
  content?: string;
}

export interface QsoPage {
  total: number;
  rows: JsonObject[];
}

export interface SharedLogInfo {
  path: string;
  shared: boolean;
  id: string;
  count: number;
  mismatch: boolean;
  problem: string;
  backup_dir: string;
}

/** [call, band, grid4, time_ms] */
export type WorkedEntry = [string, string, string, number];
/** [call, band, time_ms, mode] */
export type QsoKey = [string, string, number, string];

export interface AreaPoint {
  lat: number;
  lon: number;
  rel: number;
  snrxx: number;
}

export interface SysStats {
  cpu: number;
  mem_used: number;
  mem_total: number;
  app_cpu: number;
  app_mem: number;
}

export interface TimeSyncStatus {
  enabled: boolean;
  synced: boolean;
  offset_ms: number;
  rtt_ms: number;
  server: string;
  address: string;
  stratum: number;
  last_ok_ms: number;
  last_try_ms: number;
  next_check_ms: number;
  checks_ok: number;
  checks_failed: number;
  last_error: string;
  interval_s: number;
  choice: string;
}

export interface WyrAppSnapshot {
  enabled: boolean;
  state: string;
  detail: string;
  connected: boolean;
  phone_online: boolean;
  controller: string | null;
  controller_name: string | null;
  paired: JsonObject[];
  armed: boolean;
  allow_tx: boolean;
  max_arm_secs: number;
  pairing_open: boolean;
}

export interface WyrlogStatus {
  enabled: boolean;
  server: string;
  has_key: boolean;
  key_tail: string;
  queued: number;
  sent: number;
  blocked: boolean;
  last_error: string;
}

export interface ClusterPoll {
  spots: JsonObject[];
  status: Record<string, string>;
}

export interface SolarData {
  updated: string;
  flux: number | null;
  a_index: number | null;
  k_index: number | null;
  sunspots: number | null;
  bands: { name: string; day: string; night: string }[];
}

// ---- errors ----

/** The failure of an account command: lets the view tell a missing connection from the service's answer. */
export class AccountCallError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code: string | null,
    readonly offline: boolean,
  ) {
    super(message);
    this.name = "AccountCallError";
  }
}

/** The failure of a support-desk ticket command. */
export class SupportCallError extends Error {
  constructor(
    message: string,
    readonly offline: boolean,
  ) {
    super(message);
    this.name = "SupportCallError";
  }
}

/** The command's own error value out of a rejection: a transport Error carries it as its cause or its text. */
export function failureValue(reason: unknown): unknown {
  if (reason instanceof Error) {
    const cause = (reason as { cause?: unknown }).cause;
    return cause !== undefined ? cause : reason.message;
  }
  return reason;
}

/** A failure as one text for the user: "Error: " prefixes of string forms are dropped. */
export function errorText(reason: unknown): string {
  const value = failureValue(reason);
  if (typeof value === "string") return value.replace(/^Error: /, "");
  if (isMessageObject(value)) return String(value.message);
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

type MessageObject = { message: unknown } & Record<string, unknown>;

function isMessageObject(value: unknown): value is MessageObject {
  return typeof value === "object" && value !== null && "message" in value;
}

export function toAccountError(reason: unknown): AccountCallError {
  const value = failureValue(reason);
  if (!isMessageObject(value)) return new AccountCallError(errorText(value), 0, null, true);
  return new AccountCallError(
    String(value.message),
    typeof value.status === "number" ? value.status : 0,
    value.code === undefined || value.code === null ? null : String(value.code),
    Boolean(value.offline),
  );
}

export function toSupportError(reason: unknown): SupportCallError {
  const value = failureValue(reason);
  if (!isMessageObject(value)) return new SupportCallError(errorText(value), false);
  return new SupportCallError(String(value.message), Boolean(value.offline));
}

// ---- the commands ----

/**
 * One method per command, with the command's arguments in the dispatcher's order.
 * Each resolves with the command's answer or rejects with its failure (an Error carrying the text);
 * the account methods reject with an AccountCallError, the ticket methods with a SupportCallError.
 */
export interface Commands {
  accountEmail(): Promise<string | null>;
  accountLink(email: string, password: string): Promise<string>;
  accountRegister(email: string, password: string, tosVersion: string): Promise<null>;
  accountResend(email: string): Promise<null>;
  accountTos(): Promise<string>;
  accountVerify(email: string, code: string): Promise<null>;
  appInfo(): Promise<AppInfo>;
  /** Never fails: a line that cannot be logged is dropped. */
  applogWrite(src: string, msg: string): Promise<void>;
  catConnect(cfg: CatConfig): Promise<RigStatus>;
  catDisconnect(): Promise<null>;
  catPttTest(ms: number): Promise<null>;
  catSetFreq(hz: number): Promise<null>;
  catSetModeDigital(): Promise<null>;
  catStatus(): Promise<RigStatus>;
  checkUpdate(): Promise<UpdateInfo>;
  closeDialogState(open: boolean): Promise<null>;
  clusterConnect(host: string, port: number, call: string): Promise<null>;
  clusterDisconnect(host: string, port: number): Promise<null>;
  clusterPoll(after: number): Promise<ClusterPoll>;
  clusterSpot(host: string, port: number, freqKhz: number, dxCall: string, comment: string): Promise<null>;
  configSave(body: string): Promise<string>;
  crashLogExport(): Promise<string>;
  crashLogText(): Promise<string>;
  decodeFile(path: string, opts: DecoderOpts): Promise<DecodeRecord[]>;
  decoderFocus(hz: number): Promise<null>;
  diagnosticsText(settingsSummary: string): Promise<string>;
  findDashboardLog(): Promise<string | null>;
  frontendReady(): Promise<null>;
  linkCmd(cmd: LinkCmd): Promise<null>;
  linkRunning(): Promise<boolean>;
  linkStart(opts: LinkStartOpts): Promise<null>;
  linkStop(): Promise<null>;
  listAudio(): Promise<AudioDeviceLists>;
  listSerialPorts(): Promise<SerialPortInfo[]>;
  listVoices(): Promise<string[]>;
  loadSettings(): Promise<string | null>;
  /** `dir` empty or left out: the program's data folder. */
  logQso(adif: string, dir?: string | null): Promise<string>;
  netCheck(): Promise<number>;
  openDataDir(): Promise<string>;
  openDownloadPage(): Promise<null>;
  openLink(url: string): Promise<null>;
  openLogFolder(dir?: string | null): Promise<string>;
  playAlert(req: AlertReq, wait?: boolean | null): Promise<null>;
  qsoAdd(qso: QsoDto, nth?: number | null): Promise<number | null>;
  qsoAdif(): Promise<string>;
  qsoBackupNow(): Promise<string>;
  qsoClear(): Promise<number>;
  qsoCountNew(items: QsoKey[]): Promise<number>;
  /** `path` empty or left out: the sibling program's own log. */
  qsoImportDashboard(path?: string | null): Promise<number>;
  qsoList(search: string, limit: number, offset: number, sort?: string | null, desc?: boolean | null): Promise<QsoPage>;
  qsoOpenBackupFolder(): Promise<null>;
  qsoOpenSharedFolder(): Promise<null>;
  /** Answers [count, new]. */
  qsoPreviewDb(path?: string | null): Promise<[number, number]>;
  qsoSharedAccept(): Promise<null>;
  qsoSharedInfo(): Promise<SharedLogInfo>;
  qsoWorkedSummary(): Promise<WorkedEntry[]>;
  quitApp(): Promise<null>;
  readLogFile(path: string, sinceMs?: number | null): Promise<LogFileRead>;
  remoteActive(): Promise<boolean>;
  remotePush(json: string): Promise<null>;
  remoteStart(port: number, pin: string): Promise<string>;
  remoteStop(): Promise<null>;
  revealFile(path: string): Promise<null>;
  rigLogExport(settingsSummary: string): Promise<string>;
  propagationArea(req: AreaRequest): Promise<AreaPoint[]>;
  saveSettings(json: string): Promise<null>;
  sendPing(installId: string, locale: string, state: string): Promise<null>;
  sendQsoLogged(qso: LoggedQso): Promise<boolean>;
  setDecoderOpts(opts: DecoderOpts): Promise<null>;
  startRx(source: SourceSpec, opts: DecoderOpts): Promise<null>;
  stopRx(): Promise<null>;
  supportCreate(category: string, subject: string, body: string, deviceInfo: string): Promise<number>;
  supportGet(id: number): Promise<JsonObject>;
  /** The tickets of this installation; an empty list when the answer has none. */
  supportList(): Promise<JsonObject[]>;
  supportLogPreview(uiText: string): Promise<string>;
  supportPaired(): Promise<boolean>;
  supportReply(id: number, body: string): Promise<void>;
  supportSavePackage(
    category: string,
    subject: string,
    body: string,
    deviceInfo: string,
    uiText: string,
    shotName: string,
    shotB64: string,
    extra: [string, string][],
  ): Promise<string>;
  supportUploadLog(id: number, uiText: string): Promise<void>;
  supportUploadScreenshot(id: number, name: string, mime: string, dataB64: string): Promise<void>;
  supportUploadText(id: number, name: string, text: string): Promise<void>;
  svcConfirmed(source: string, a: string, b: string, since?: string | null): Promise<JsonObject[]>;
  svcPsk(call: string, sinceS: number): Promise<JsonObject[]>;
  svcQrzCount(key: string): Promise<number>;
  svcQrzFetchAll(key: string): Promise<string>;
  svcQrzLookup(username: string, password: string, call: string): Promise<JsonObject>;
  svcSolar(): Promise<SolarData>;
  svcTest(service: string, a: string, b: string): Promise<string>;
  svcUpload(target: string, key: string, qso: QsoDto): Promise<string>;
  sysStats(): Promise<SysStats>;
  timesyncCheckNow(): Promise<null>;
  timesyncConfig(enabled: boolean, server: string, intervalS: number): Promise<null>;
  timesyncStatus(): Promise<TimeSyncStatus>;
  txHalt(): Promise<null>;
  txStart(req: TxRequest): Promise<null>;
  udpInHalt(): Promise<null>;
  udpInReply(message: string, df: number, snr: number, dt: number, msSinceMidnight: number, ft4: boolean): Promise<null>;
  startUdpIn(address: string): Promise<null>;
  stopUdpIn(): Promise<null>;
  udpStatus(info: UdpTx): Promise<null>;
  uiAlive(): Promise<number>;
  /** Always into the program's data folder. */
  writeBinaryFile(name: string, base64: string): Promise<string>;
  /** `dir` empty or left out: the program's data folder. */
  writeTextFile(name: string, content: string, dir?: string | null, append?: boolean): Promise<string>;
  wyrAck(cmdId: number, ok: boolean, error?: string | null): Promise<null>;
  wyrConfigure(enabled: boolean, allowTx: boolean, maxArmSecs: number, callsign: string): Promise<WyrAppSnapshot>;
  wyrForgetAccount(): Promise<WyrAppSnapshot>;
  wyrLocalHalt(): Promise<null>;
  wyrPairStart(): Promise<{ qr: string; expires_secs: number }>;
  wyrPublish(json: string): Promise<null>;
  wyrState(): Promise<WyrAppSnapshot>;
  wyrUnpair(appDeviceId: string): Promise<WyrAppSnapshot>;
  wyrlogClear(): Promise<number>;
  wyrlogCount(): Promise<number>;
  wyrlogFetch(afterId: number): Promise<JsonObject[]>;
  wyrlogLookup(call: string): Promise<JsonObject | null>;
  wyrlogQueue(qso: QsoDto): Promise<null>;
  /** Answers [added, already there, skipped]. */
  wyrlogSendBatch(qsos: QsoDto[]): Promise<[number, number, number]>;
  /** `key` left out keeps the stored key; an empty text removes it. */
  wyrlogSet(enabled: boolean, server: string, key?: string | null): Promise<WyrlogStatus>;
  wyrlogStatus(): Promise<WyrlogStatus>;
  wyrlogTest(): Promise<string>;
}

/** An optional argument that was not given goes out as null. */
function given<T>(value: T | null | undefined): T | null {
  return value ?? null;
}

/** A folder or file argument: an empty text means none. */
function pathOrNull(value: string | null | undefined): string | null {
  return value ? value : null;
}

const nothing = () => undefined;

export function createCommands(transport: Transport): Commands {
  const inv = <T>(cmd: string, args: Args = {}) => transport.invoke(cmd, args) as Promise<T>;
  const acc = <T>(cmd: string, args: Args = {}) => inv<T>(cmd, args).catch((e: unknown) => Promise.reject(toAccountError(e)));
  const sup = <T>(cmd: string, args: Args = {}) => inv<T>(cmd, args).catch((e: unknown) => Promise.reject(toSupportError(e)));

  return {
    accountEmail: () => inv("account_email"),
    accountLink: (email, password) => acc("account_link", { email, password }),
    accountRegister: (email, password, tosVersion) => acc("account_register", { email, password, tosVersion }),
    accountResend: (email) => acc("account_resend", { email }),
    accountTos: () => acc("account_tos"),
    accountVerify: (email, code) => acc("account_verify", { email, code }),
    appInfo: () => inv("app_info"),
    applogWrite: (src, msg) => inv("applog_write", { src, msg }).then(nothing, nothing),
    catConnect: (cfg) => inv("cat_connect", { cfg }),
    catDisconnect: () => inv("cat_disconnect"),
    catPttTest: (ms) => inv("cat_ptt_test", { ms }),
    catSetFreq: (hz) => inv("cat_set_freq", { hz }),
    catSetModeDigital: () => inv("cat_set_mode_digital"),
    catStatus: () => inv("cat_status"),
    checkUpdate: () => inv("check_update"),
    closeDialogState: (open) => inv("close_dialog_state", { open }),
    clusterConnect: (host, port, call) => inv("cluster_connect", { host, port, call }),
    clusterDisconnect: (host, port) => inv("cluster_disconnect", { host, port }),
    clusterPoll: (after) => inv("cluster_poll", { after }),
    clusterSpot: (host, port, freqKhz, dxCall, comment) => inv("cluster_spot", { host, port, freqKhz, dxCall, comment }),
    configSave: (body) => inv("config_save", { body }),
    crashLogExport: () => inv("crash_log_export"),
    crashLogText: () => inv("crash_log_text"),
    decodeFile: (path, opts) => inv("decode_file", { path, opts }),
    decoderFocus: (hz) => inv("decoder_focus", { hz }),
    diagnosticsText: (settingsSummary) => inv("diagnostics_text", { settingsSummary }),
    findDashboardLog: () => inv("find_dashboard_log"),
    frontendReady: () => inv("frontend_ready"),
    linkCmd: (cmd) => inv("link_cmd", { cmd }),
    linkRunning: () => inv("link_running"),
    linkStart: (opts) => inv("link_start", { opts }),
    linkStop: () => inv("link_stop"),
    listAudio: () => inv("list_audio_devices"),
    listSerialPorts: () => inv("list_serial_ports"),
    listVoices: () => inv("list_voices"),
    loadSettings: () => inv("load_settings"),
    logQso: (adif, dir) => inv("log_qso", { adif, dir: pathOrNull(dir) }),
    netCheck: () => inv("net_check"),
    openDataDir: () => inv("open_data_dir"),
    openDownloadPage: () => inv("open_download_page"),
    openLink: (url) => inv("open_link", { url }),
    openLogFolder: (dir) => inv("open_log_folder", { dir: pathOrNull(dir?.trim()) }),
    playAlert: (req, wait) => inv("play_alert", { req, wait: given(wait) }),
    qsoAdd: (qso, nth) => inv("qso_add", { qso, nth: given(nth) }),
    qsoAdif: () => inv("qso_adif"),
    qsoBackupNow: () => inv("qso_backup_now"),
    qsoClear: () => inv("qso_clear"),
    qsoCountNew: (items) => inv("qso_count_new", { items }),
    qsoImportDashboard: (path) => inv("qso_import_dashboard", { path: pathOrNull(path) }),
    qsoList: (search, limit, offset, sort, desc) =>
      inv("qso_list", { search, limit, offset, sort: given(sort), desc: given(desc) }),
    qsoOpenBackupFolder: () => inv("qso_open_backup_folder"),
    qsoOpenSharedFolder: () => inv("qso_open_shared_folder"),
    qsoPreviewDb: (path) => inv("qso_preview_db", { path: pathOrNull(path) }),
    qsoSharedAccept: () => inv("qso_shared_accept"),
    qsoSharedInfo: () => inv("qso_shared_info"),
    qsoWorkedSummary: () => inv("qso_worked_summary"),
    quitApp: () => inv("quit_app"),
    readLogFile: (path, sinceMs) => inv("read_log_file", { path, sinceMs: given(sinceMs) }),
    remoteActive: () => inv("remote_active"),
    remotePush: (json) => inv("remote_push", { json }),
    remoteStart: (port, pin) => inv("remote_start", { port, pin }),
    remoteStop: () => inv("remote_stop"),
    revealFile: (path) => inv("reveal_file", { path }),
    rigLogExport: (settingsSummary) => inv("rig_log_export", { settingsSummary }),
    propagationArea: (req) => inv("run_propagation_area", { req }),
    saveSettings: (json) => inv("save_settings", { json }),
    sendPing: (installId, locale, state) => inv("send_ping", { installId, locale, state }),
    sendQsoLogged: (qso) => inv("send_qso_logged", { qso }),
    setDecoderOpts: (opts) => inv("set_decoder_opts", { opts }),
    startRx: (source, opts) => inv("start_rx", { source, opts }),
    stopRx: () => inv("stop_rx"),
    supportCreate: (category, subject, body, deviceInfo) => sup("support_create", { category, subject, body, deviceInfo }),
    supportGet: (id) => sup("support_get", { id }),
    supportList: () =>
      sup<{ tickets?: JsonObject[] | null } | null>("support_list").then((answer) => answer?.tickets ?? []),
    supportLogPreview: (uiText) => inv("support_log_preview", { uiText }),
    supportPaired: () => inv("support_paired"),
    supportReply: (id, body) => sup("support_reply", { id, body }).then(nothing),
    supportSavePackage: (category, subject, body, deviceInfo, uiText, shotName, shotB64, extra) =>
      inv("support_save_package", { category, subject, body, deviceInfo, uiText, shotName, shotB64, extra }),
    supportUploadLog: (id, uiText) => sup("support_upload_log", { id, uiText }).then(nothing),
    supportUploadScreenshot: (id, name, mime, dataB64) =>
      sup("support_upload_screenshot", { id, name, mime, dataB64 }).then(nothing),
    supportUploadText: (id, name, text) => sup("support_upload_text", { id, name, text }).then(nothing),
    svcConfirmed: (source, a, b, since) => inv("svc_confirmed", { source, a, b, since: given(since) }),
    svcPsk: (call, sinceS) => inv("svc_psk", { call, sinceS }),
    svcQrzCount: (key) => inv("svc_qrz_count", { key }),
    svcQrzFetchAll: (key) => inv("svc_qrz_fetch_all", { key }),
    svcQrzLookup: (username, password, call) => inv("svc_qrz_lookup", { username, password, call }),
    svcSolar: () => inv("svc_solar"),
    svcTest: (service, a, b) => inv("svc_test", { service, a, b }),
    svcUpload: (target, key, qso) => inv("svc_upload", { target, key, qso }),
    sysStats: () => inv("sys_stats"),
    timesyncCheckNow: () => inv("timesync_check_now"),
    timesyncConfig: (enabled, server, intervalS) => inv("timesync_config", { enabled, server, intervalS }),
    timesyncStatus: () => inv("timesync_status"),
    txHalt: () => inv("tx_halt"),
    txStart: (req) => inv("tx_start", { req }),
    udpInHalt: () => inv("udp_in_halt"),
    udpInReply: (message, df, snr, dt, msSinceMidnight, ft4) =>
      inv("udp_in_reply", { message, df, snr, dt, msSinceMidnight, ft4 }),
    startUdpIn: (address) => inv("udp_in_start", { address }),
    stopUdpIn: () => inv("udp_in_stop"),
    udpStatus: (info) => inv("udp_status", { info }),
    uiAlive: () => inv("ui_alive"),
    writeBinaryFile: (name, base64) => inv("write_binary_file", { name, base64, dir: null }),
    writeTextFile: (name, content, dir, append) =>
      inv("write_text_file", { name, content, dir: pathOrNull(dir), append: Boolean(append) }),
    wyrAck: (cmdId, ok, error) => inv("wyrapp_ack", { cmdId, ok, error: given(error) }),
    wyrConfigure: (enabled, allowTx, maxArmSecs, callsign) =>
      inv("wyrapp_configure", { enabled, allowTx, maxArmSecs, callsign }),
    wyrForgetAccount: () => inv("wyrapp_forget_account"),
    wyrLocalHalt: () => inv("wyrapp_local_halt"),
    wyrPairStart: () => inv("wyrapp_pair_start"),
    wyrPublish: (json) => inv("wyrapp_publish", { json }),
    wyrState: () => inv("wyrapp_state"),
    wyrUnpair: (appDeviceId) => inv("wyrapp_unpair", { appDeviceId }),
    wyrlogClear: () => inv("wyrlog_clear"),
    wyrlogCount: () => inv("wyrlog_count"),
    wyrlogFetch: (afterId) => inv("wyrlog_fetch", { afterId }),
    wyrlogLookup: (call) => inv("wyrlog_lookup", { call }),
    wyrlogQueue: (qso) => inv("wyrlog_queue", { qso }),
    wyrlogSendBatch: (qsos) => inv("wyrlog_send_batch", { qsos }),
    wyrlogSet: (enabled, server, key) => inv("wyrlog_set", { enabled, server, key: given(key) }),
    wyrlogStatus: () => inv("wyrlog_status"),
    wyrlogTest: () => inv("wyrlog_test"),
  };
}

// ---- the bridge object ----

/** Everything a view needs of the back end. */
export interface AppBridge extends Commands, Dialogs {
  /** True for the browser demonstration twin. */
  readonly demo: boolean;
  /** Hands the store its events; the returned function removes every listener. */
  subscribe(handlers: EventHandlers): () => void;
  /** For views that follow their own events (data link, remote screen, QRZ fetch). */
  listen<E extends ViewEvent>(event: E, fn: (payload: EventPayloads[E]) => void): () => void;
}

export function createAppBridge(transport: Transport, demo: boolean): AppBridge {
  const commands = createCommands(transport);
  return {
    ...commands,
    ...createDialogs(transport),
    demo,
    subscribe: (handlers) => subscribeEvents(transport, commands, handlers),
    listen: (event, fn) => transport.listen(event, fn as (payload: unknown) => void),
  };
}

/** The program opens its page with the launch token in the address's fragment; a plain browser has none. */
export function hasLaunchToken(hash: string): boolean {
  return Boolean(new URLSearchParams(hash.replace(/^#/, "")).get("token"));
}

let pageTransport: Transport | null = null;
let pageBridge: AppBridge | null = null;

function isDemoPage(): boolean {
  return !hasLaunchToken(window.location.hash);
}

/** The page's connection: the program's WebSocket when the page carries the launch token, else the twin. */
export function appTransport(): Transport {
  if (pageTransport === null) {
    pageTransport = isDemoPage() ? createDemoTransport() : { invoke: page.invoke, listen: page.listen };
  }
  return pageTransport;
}

/** The page's bridge, over the page's connection. */
export function appBridge(): AppBridge {
  if (pageBridge === null) pageBridge = createAppBridge(appTransport(), isDemoPage());
  return pageBridge;
}
