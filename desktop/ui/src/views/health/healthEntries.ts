// The health view's entries: the system figures from the back end's sys_stats answer, and the
// internet row from the connection checks.
import type { NetState } from "../../app/frame";
import type { SysStats } from "./commands";

export type Tone = "ok" | "warn" | "bad";

export interface HealthEntry {
  label: string;
  text: string;
  tone: Tone;
}

const toneAbove = (value: number, bad: number, warn: number): Tone => (value > bad ? "bad" : value > warn ? "warn" : "ok");
const gb = (bytes: number) => (bytes / 1e9).toFixed(1);

export function systemEntries(s: SysStats): HealthEntry[] {
  const percent = s.mem_total > 0 ? (s.mem_used / s.mem_total) * 100 : 0;
  return [
    { label: "CPU", text: `${Math.round(s.cpu)}% of the whole PC`, tone: toneAbove(s.cpu, 90, 75) },
    {
      label: "Memory",
      text: `${gb(s.mem_used)} of ${gb(s.mem_total)} in use (${Math.round(percent)}%)`,
      tone: toneAbove(percent, 92, 80),
    },
    {
      label: "This program",
      text: `${s.app_cpu.toFixed(1)}% CPU · ${Math.round(s.app_mem / 1e6)} MB memory (the decoder engine; the window itself is extra)`,
      tone: "ok",
    },
  ];
}

/** Whole seconds below 90, minutes below 90 min, else hours and minutes. */
export function spellText(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 90) return `${s} s`;
  if (s < 5400) return `${Math.round(s / 60)} min`;
  return `${Math.floor(s / 3600)} h ${Math.round((s % 3600) / 60)} min`;
}

/** "{s} s ago" below 90 s, "{min} min ago" below 90 min, else "{h} h ago". */
export function agoText(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 90) return `${s} s ago`;
  if (s < 5400) return `${Math.round(s / 60)} min ago`;
  return `${Math.round(s / 3600)} h ago`;
}

export interface InternetEntry {
  label: "Internet";
  text: string;
  tone: Tone | null;
}

export function internetEntry(net: NetState, now: number): InternetEntry {
  if (net.up === null) return { label: "Internet", text: "Checking…", tone: null };
  if (!net.up) {
    const since = net.lastDrop !== null ? ` since ${agoText(now - net.lastDrop)}` : "";
    return { label: "Internet", text: `No connection${since}`, tone: "bad" };
  }
  let text = "Connected";
  if (net.since !== null) text += ` for ${spellText(now - net.since)}`;
  if (net.ms !== null) text += ` · ${net.ms} ms`;
  text += net.lastDrop !== null ? ` · last dropped ${agoText(now - net.lastDrop)}` : " · no drop-outs this session";
  return { label: "Internet", text, tone: "ok" };
}
