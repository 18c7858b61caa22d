// The browser demonstration: the same commands answered inside the page, from browser
// storage and a few built-in examples, so the front end can be shown without the program.

import { DEFAULT_SNAPSHOT, type WyrAppSnapshot } from "../views/phone/commands";
import type { AreaRequest } from "../views/propagation/commands";
import { demoPattern } from "../views/propagation/demoPattern";
import { demoTicketHandlers } from "../views/support/demoTickets";
import { WYRLOG_DEFAULT_SERVER } from "../views/logbook/wyrlogKey";
import { browserAlertPlayer, browserVoices } from "../views/alerts/browserAlertPlayer";
import type { AlertReq, SourceSpec } from "../views/operate/receiveCommands";
import type { Args, Transport } from "./call";
import { CommandError } from "./commandError";
import { notBuiltText } from "./commandManifest";
import { DIALOG_CALL } from "./dialogs";
import { callListeners, reportToConsole } from "./listeners";

export type StorageLike = Pick<Storage, "getItem" | "setItem">;
export type Download = (name: string, content: string | Uint8Array<ArrayBuffer>, mime: string) => void;

export interface DemoOptions {
  storage?: StorageLike;
  download?: Download;
  now?: () => number;
  /** Whether the browser reports a network. */
  online?: () => boolean;
}

export const SETTINGS_KEY = "qv.settings";
export const ADIF_KEY = "qv.adif";
export const fileKey = (name: string) => `qv.file.${name}`;

export const WYRLOG_DESKTOP_ONLY = "WYRlog works in the desktop app only.";
export const PROGRAM_LOG_DESKTOP_ONLY = "The program log works in the desktop app only.";
export const RADIO_LOG_DESKTOP_ONLY = "The radio log works in the desktop app only.";
const ADIF_DESKTOP_ONLY = "ADIF files are written by the desktop program; the browser demo keeps contacts in its own list only.";
const SERVICES_DESKTOP_ONLY = "Online services work in the desktop app only.";
const LINK_DESKTOP_ONLY = "WYR-Link needs the desktop program (sound card and rig); the browser demo cannot run it.";

export const REPLAY_MESSAGE = "demo: replaying recorded 80 m slots";
const ADIF_HEADER = "WYR Decoder ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:11>WYR Decoder\n<EOH>\n\n";

const SLOT_MS = 15_000;
const ROW_MS = 200;
const ROWS_PER_SLOT = SLOT_MS / ROW_MS;
const BINS = 683;
const HZ_PER_BIN = 12_000 / 2048;

interface ExampleDecode {
  snr: number;
  dt: number;
  freq: number;
  message: string;
}

// A few slots of an evening on 80 m, replayed in a loop.
const EXAMPLE_SLOTS: ExampleDecode[][] = [
  [
    { snr: -3, dt: 0.2, freq: 612, message: "CQ DL2XYZ JO62" },
    { snr: -12, dt: 0.4, freq: 1045, message: "G4ABC OK1DEF JN79" },
    { snr: -17, dt: 0.1, freq: 1580, message: "CQ DX EA5QRS IM98" },
    { snr: 4, dt: -0.1, freq: 2230, message: "F6GHI SP3JKL -08" },
  ],
  [
    { snr: -8, dt: 0.3, freq: 830, message: "DL2XYZ PA3MNO JO22" },
    { snr: -20, dt: 0.6, freq: 1312, message: "CQ SM5TUV JO89" },
    { snr: -1, dt: 0.0, freq: 1890, message: "OK1DEF G4ABC R-15" },
    { snr: -14, dt: 0.2, freq: 2604, message: "SP3JKL F6GHI RR73" },
  ],
];

const pad2 = (n: number) => String(n).padStart(2, "0");

/** YYMMDD_HHMMSS in UTC, the stamp slots and exported files are named with. */
export function utcStamp(ms: number): string {
  const d = new Date(ms);
  return (
    pad2(d.getUTCFullYear() % 100) + pad2(d.getUTCMonth() + 1) + pad2(d.getUTCDate()) + "_" +
    pad2(d.getUTCHours()) + pad2(d.getUTCMinutes()) + pad2(d.getUTCSeconds())
  );
}

function defaultSnapshot(): WyrAppSnapshot {
  return { ...DEFAULT_SNAPSHOT, paired: [] };
}

function browserDownload(name: string, content: string | Uint8Array<ArrayBuffer>, mime: string) {
  const url = URL.createObjectURL(new Blob([content], { type: mime }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function base64Bytes(base64: string): Uint8Array<ArrayBuffer> {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** One waterfall row: a noise floor with the slot's signals standing out while they are on the air. */
function waterfallRow(seed: number, lit: number[]): number[] {
  const row = new Array<number>(BINS);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < BINS; i++) {
    x = (x * 1664525 + 1013904223) >>> 0;
    row[i] = 55 + (x >>> 27);
  }
  for (const bin of lit) {
    for (let b = bin; b < bin + 8 && b < BINS; b++) row[b] = 190 + ((b * 7) % 40);
  }
  return row;
}

export function createDemoTransport(options: DemoOptions = {}): Transport {
  const storage = options.storage ?? window.localStorage;
  const download = options.download ?? browserDownload;
  const now = options.now ?? Date.now;
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let replayTimer: ReturnType<typeof setTimeout> | null = null;

  function emit(event: string, payload: unknown) {
    callListeners(event, listeners.get(event), payload, reportToConsole);
  }

  function wyrlogStatus(enabled: boolean, server: string) {
    return { enabled, server, has_key: false, key_tail: "", queued: 0, sent: 0, blocked: false, last_error: "" };
  }

  function desktopOnly(text: string): never {
    throw new Error(text);
  }

  // ---- reception ----

  function startReplay(source: SourceSpec) {
    stopReplay(false);
    const speed = source.kind === "replay" ? Math.max(1, source.speed) : 3;
    let slotMs = Math.floor(now() / SLOT_MS) * SLOT_MS;
    let index = 0;
    let row = 0;
    let steps = 0;
    emit("rx-state", { state: "running", message: REPLAY_MESSAGE });
    // Timers take whole milliseconds: spread the rounding so the rows keep their pace.
    const schedule = () => {
      const delay = Math.round(((steps + 1) * ROW_MS) / speed) - Math.round((steps * ROW_MS) / speed);
      steps++;
      replayTimer = setTimeout(step, delay);
    };

    const step = () => {
      const decodes = EXAMPLE_SLOTS[index % EXAMPLE_SLOTS.length];
      const slot = utcStamp(slotMs);
      if (row === 0) emit("slot", { slot, slot_ms: slotMs });
      // The signals start half a second into the slot and last 12.6 s.
      const onAir = row >= 3 && row < 66;
      const lit = onAir ? decodes.map((d) => Math.round(d.freq / HZ_PER_BIN)) : [];
      const peak = onAir ? 0.42 : 0.18;
      emit("level", { peak, rms: peak / 3 });
      emit("wf-rows", { rows: [waterfallRow(slotMs + row, lit)], t_ms: slotMs + (row + 1) * ROW_MS });
      row++;
      if (row === ROWS_PER_SLOT) {
        emit("slot-decoding", { slot, slot_ms: slotMs });
        for (const d of decodes) {
          emit("decode", { slot, slot_ms: slotMs, ...d, ap: null, method: "bp", matches: 70, sync: 12.5 });
        }
        emit("slot-done", { slot, slot_ms: slotMs, count: decodes.length, elapsed_ms: 180 });
        row = 0;
        index++;
        slotMs += SLOT_MS;
      }
      schedule();
    };
    schedule();
  }

  function stopReplay(announce: boolean) {
    if (replayTimer === null) return;
    clearTimeout(replayTimer);
    replayTimer = null;
    if (announce) emit("rx-state", { state: "stopped", message: "replay finished" });
  }

  // ---- answers ----

  const handlers: Record<string, (args: Args) => unknown> = {
    load_settings: () => storage.getItem(SETTINGS_KEY),
    save_settings: (a) => {
      storage.setItem(SETTINGS_KEY, String(a.json));
      return null;
    },
    log_qso: (a) => {
      const record = String(a.adif).trim();
      storage.setItem(ADIF_KEY, (storage.getItem(ADIF_KEY) ?? ADIF_HEADER) + record + "\n");
      return `browser storage (${ADIF_KEY})`;
    },
    qso_adif: () => storage.getItem(ADIF_KEY) ?? ADIF_HEADER,
    qso_adif_record: () => desktopOnly(ADIF_DESKTOP_ONLY),
    qso_adif_file: () => desktopOnly(ADIF_DESKTOP_ONLY),
    write_text_file: (a) => {
      const name = String(a.name);
      if (a.append) storage.setItem(fileKey(name), (storage.getItem(fileKey(name)) ?? "") + String(a.content));
      else download(name, String(a.content), "text/plain");
      return name;
    },
    write_binary_file: (a) => {
      download(String(a.name), base64Bytes(String(a.base64)), "application/octet-stream");
      return String(a.name);
    },
    config_save: (a) => {
      const name = `decoder_config_${utcStamp(now())}.json`;
      download(name, String(a.body), "application/json");
      return name;
    },
    crash_log_export: () => desktopOnly(PROGRAM_LOG_DESKTOP_ONLY),
    crash_log_text: () => desktopOnly(PROGRAM_LOG_DESKTOP_ONLY),
    diagnostics_text: () => desktopOnly(PROGRAM_LOG_DESKTOP_ONLY),
    rig_log_export: () => desktopOnly(RADIO_LOG_DESKTOP_ONLY),
    svc_confirmed: () => desktopOnly(SERVICES_DESKTOP_ONLY),
    svc_upload: () => desktopOnly(SERVICES_DESKTOP_ONLY),
    link_start: () => desktopOnly(LINK_DESKTOP_ONLY),
    wyrlog_status: () => wyrlogStatus(false, WYRLOG_DEFAULT_SERVER),
    wyrlog_set: (a) => wyrlogStatus(Boolean(a.enabled), String(a.server)),
    wyrlog_lookup: () => null,
    wyrlog_queue: () => null,
    wyrlog_fetch: () => desktopOnly(WYRLOG_DESKTOP_ONLY),
    wyrlog_clear: () => desktopOnly(WYRLOG_DESKTOP_ONLY),
    wyrlog_count: () => desktopOnly(WYRLOG_DESKTOP_ONLY),
    wyrlog_test: () => desktopOnly(WYRLOG_DESKTOP_ONLY),
    wyrlog_send_batch: () => desktopOnly(WYRLOG_DESKTOP_ONLY),

    start_rx: (a) => {
      startReplay(a.source as SourceSpec);
      return null;
    },
    stop_rx: () => {
      stopReplay(true);
      return null;
    },
    list_audio_devices: () => ({ inputs: [], outputs: [] }),
    play_alert: (a) => {
      browserAlertPlayer(a.req as AlertReq);
      return null;
    },
    list_voices: () => browserVoices(),

    app_info: () => ({ name: "WYR Decoder", version: "1.3.10", core: "qv-core", threads: navigatorThreads(), maker_site: "", support_address: "" }),
    check_update: () => ({ current: "1.3.10", latest: null, available: false, url: "", notes: null }),
    net_check: () => 24,
    ui_alive: () => 0,
    qso_shared_info: () => ({
      path: "(browser demo)", shared: false, id: "", count: 0, mismatch: false, problem: "", backup_dir: "",
    }),
    qso_worked_summary: () => [],
    read_log_file: () => ({ changed: false }),
    cluster_poll: () => ({ spots: [], status: {} }),
    timesync_status: () => ({
      enabled: false, synced: false, offset_ms: 0, rtt_ms: 0, server: "", address: "", stratum: 0,
      last_ok_ms: 0, last_try_ms: 0, next_check_ms: 0, checks_ok: 0, checks_failed: 0,
      last_error: "Works in the desktop app only.", interval_s: 30, choice: "auto",
    }),
    support_paired: () => true,
    ...demoTicketHandlers(now, options.online ?? (() => typeof navigator === "undefined" || navigator.onLine)),
    wyrapp_state: defaultSnapshot,
    wyrapp_unpair: defaultSnapshot,
    wyrapp_forget_account: defaultSnapshot,
    wyrapp_configure: (a) => {
      const enabled = Boolean(a.enabled);
      return {
        ...defaultSnapshot(),
        enabled,
        allow_tx: Boolean(a.allowTx),
        max_arm_secs: Number(a.maxArmSecs),
        state: enabled ? "not_paired" : "off",
        detail: enabled ? "Not paired with an account. Press Pair a phone." : "",
      };
    },
    wyrapp_pair_start: () => ({ qr: JSON.stringify({ v: 1, demo: true }), expires_secs: 600 }),
    run_propagation_area: (a) => ({ engine: "demo", points: demoPattern(a.req as AreaRequest) }),
    // A plain browser has no native dialogs: nothing is ever chosen.
    [DIALOG_CALL]: () => null,
  };

  return {
    // A command the twin does not answer itself fails as the program's does when its feature is
    // not in this version, and is answered with null when it is.
    invoke(cmd, args) {
      const handler = handlers[cmd];
      const notBuilt = notBuiltText(cmd);
      if (!handler && notBuilt !== null) return Promise.reject(new CommandError(notBuilt, "not_built"));
      try {
        return Promise.resolve(handler ? handler(args) : null);
      } catch (e) {
        return Promise.reject(e instanceof Error ? e : new Error(String(e)));
      }
    },
    listen(event, fn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
      return () => {
        set.delete(fn);
      };
    },
  };
}

function navigatorThreads(): number {
  return typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 1;
}
