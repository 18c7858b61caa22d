// The system figures of the health view, from the back end's sys_stats answer.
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
