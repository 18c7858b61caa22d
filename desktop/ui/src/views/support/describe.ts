// The texts that describe this computer to the maker: the device line, the debug log, the radio
// settings summary and the prepared e-mails.

import type { AppState } from "../../app/joined";
import type { AudioDeviceLists } from "../operate/receiveCommands";
import { radioSummary } from "../transmit/rigSettings";

const PROGRAM = "WYR Decoder 1.3.10";
const SEQ_LINES = 200;

export type DescribedState = Pick<AppState, "settings" | "rig" | "seq">;

export function operatingSystem(userAgent: string): string {
  if (userAgent.includes("Windows NT 10")) return "Windows 10/11";
  if (userAgent.includes("Windows")) return "Windows";
  if (userAgent.includes("Mac OS X")) return "macOS";
  if (userAgent.includes("Linux")) return "Linux";
  return userAgent === "" ? "unknown OS" : userAgent.slice(0, 60);
}

function rigName(s: DescribedState): string {
  if (!s.rig?.connected) return "none connected";
  return s.rig.name || s.settings.radio.connection;
}

export function deviceInfoLine(s: DescribedState, userAgent: string): string {
  const { settings } = s;
  return (
    `${PROGRAM}, ${operatingSystem(userAgent)}, rig: ${rigName(s)}, mode ${settings.mode}, ${settings.band.name}, ` +
    `phone link ${settings.wyrapp.enabled ? "on" : "off"}`
  );
}

const hms = (ms: number) => new Date(ms).toISOString().slice(11, 19);

export interface DebugLogSources {
  state: DescribedState;
  userAgent: string;
  now: Date;
  listAudio: () => Promise<AudioDeviceLists>;
  health: () => string;
}

export async function buildDebugLog({ state, userAgent, now, listAudio, health }: DebugLogSources): Promise<string> {
  const { settings, rig } = state;
  const names = (list: { name: string }[]) => (list.length ? list.map((d) => d.name).join("; ") : "none");
  const audio = await listAudio().then(
    (d) => [`Audio inputs: ${names(d.inputs)}`, `Audio outputs: ${names(d.outputs)}`],
    () => ["Audio devices: could not be listed"],
  );
  const r = rig ?? { connected: false, online: false, freq_hz: 0, mode: "", detail: "" };
  let report: string[] = [];
  try {
    report = ["", "=== Window health ===", health()];
  } catch {
    report = [];
  }
  return [
    `=== ${PROGRAM} debug log, ${now.toISOString()} ===`,
    deviceInfoLine(state, userAgent),
    ...audio,
    `Selected input: ${settings.audio.input || "default"} (${settings.audio.channel}); output: ${settings.audio.output || "default"}; source: ${settings.input.source}`,
    `Rig: ${settings.radio.connection}; connected=${r.connected} online=${r.online} freq=${r.freq_hz} mode=${r.mode} ${r.detail ? `detail=${r.detail}` : ""}`,
    `Mode ${settings.mode}, band ${settings.band.name} (${settings.band.dial_khz} kHz)`,
    `WYR Remote: enabled=${settings.wyrapp.enabled} allow_tx=${settings.wyrapp.allow_tx}`,
    "",
    "=== Recent sequence events ===",
    ...state.seq.slice(-SEQ_LINES).map((e) => `${hms(e.t)} ${e.dir} ${e.text}`),
    ...report,
  ].join("\n");
}

export function radioSettingsSummary(s: DescribedState, health: string): string {
  return radioSummary(health, s.settings.radio, s.settings.band, s.settings.mode);
}

export function supportMailLink(address: string, deviceLine: string): string {
  return `mailto:${address}?subject=${encodeURIComponent(`${PROGRAM} support`)}&body=${encodeURIComponent(`\n\n---\n${deviceLine}`)}`;
}

export function ticketMailLink(address: string, category: string, title: string, text: string, deviceLine: string): string {
  const subject = `${PROGRAM} support: ${title}`.slice(0, 150);
  const body =
    `${text.trim().slice(0, 1200)}\n\n(Type: ${category}. The log and screenshot are in the folder that just opened: please attach them.)\n\n---\n${deviceLine}`;
  return `mailto:${address}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
