// The program's own commands: its facts, the close protocol, settings, files and links.

import { createInvoke, given, nothing, pathOrNull, type Transport } from "./call";

export interface AppInfo {
  name: string;
  version: string;
  core: string;
  threads: number;
  /** The maker's site and support address as the build names them; empty when it names none. */
  maker_site: string;
  support_address: string;
}

export interface UpdateInfo {
  current: string;
  latest: string | null;
  available: boolean;
  url: string;
  notes: string | null;
}

export interface LogFileRead {
  changed: boolean;
  mtime_ms?: number;
  content?: string;
}

export interface ShellCommands {
  appInfo(): Promise<AppInfo>;
  /** Never fails: a line that cannot be logged is dropped. */
  applogWrite(src: string, msg: string): Promise<void>;
  checkUpdate(): Promise<UpdateInfo>;
  closeDialogState(open: boolean): Promise<null>;
  configSave(body: string): Promise<string>;
  crashLogExport(): Promise<string>;
  crashLogText(): Promise<string>;
  diagnosticsText(settingsSummary: string): Promise<string>;
  frontendReady(): Promise<null>;
  loadSettings(): Promise<string | null>;
  netCheck(): Promise<number>;
  openDataDir(): Promise<string>;
  openDownloadPage(): Promise<null>;
  openLink(url: string): Promise<null>;
  quitApp(): Promise<null>;
  readLogFile(path: string, sinceMs?: number | null): Promise<LogFileRead>;
  revealFile(path: string): Promise<null>;
  saveSettings(json: string): Promise<null>;
  sendPing(installId: string, locale: string, state: string): Promise<null>;
  uiAlive(): Promise<number>;
  /** Always into the program's data folder. */
  writeBinaryFile(name: string, base64: string): Promise<string>;
  /** `dir` empty or left out: the program's data folder. */
  writeTextFile(name: string, content: string, dir?: string | null, append?: boolean): Promise<string>;
}

export function createShellCommands(transport: Transport): ShellCommands {
  const inv = createInvoke(transport);
  return {
    appInfo: () => inv("app_info"),
    applogWrite: (src, msg) => inv("applog_write", { src, msg }).then(nothing, nothing),
    checkUpdate: () => inv("check_update"),
    closeDialogState: (open) => inv("close_dialog_state", { open }),
    configSave: (body) => inv("config_save", { body }),
    crashLogExport: () => inv("crash_log_export"),
    crashLogText: () => inv("crash_log_text"),
    diagnosticsText: (settingsSummary) => inv("diagnostics_text", { settingsSummary }),
    frontendReady: () => inv("frontend_ready"),
    loadSettings: () => inv("load_settings"),
    netCheck: () => inv("net_check"),
    openDataDir: () => inv("open_data_dir"),
    openDownloadPage: () => inv("open_download_page"),
    openLink: (url) => inv("open_link", { url }),
    quitApp: () => inv("quit_app"),
    readLogFile: (path, sinceMs) => inv("read_log_file", { path, sinceMs: given(sinceMs) }),
    revealFile: (path) => inv("reveal_file", { path }),
    saveSettings: (json) => inv("save_settings", { json }),
    sendPing: (installId, locale, state) => inv("send_ping", { installId, locale, state }),
    uiAlive: () => inv("ui_alive"),
    writeBinaryFile: (name, base64) => inv("write_binary_file", { name, base64, dir: null }),
    writeTextFile: (name, content, dir, append) =>
      inv("write_text_file", { name, content, dir: pathOrNull(dir), append: Boolean(append) }),
  };
}
