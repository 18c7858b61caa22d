// The words and tones of the frame's state pills, from the store alone.
import type { AppState } from "../app/store";

export type Tone = "ok" | "warn" | "bad" | "dim";
export interface Pill {
  text: string;
  tone: Tone;
}

const UDP_QUIET_MS = 30_000;

/** The "NOW" pill of the status strip. */
export function statePill(s: Pick<AppState, "sourceMode" | "udp" | "rx" | "decoding">, now: number): Pill {
  if (s.sourceMode === "udp") {
    const udp = s.udp as { listening?: boolean; client?: string; address?: string; lastMs?: number };
    if (!udp.listening) return { text: "UDP input stopped", tone: "dim" };
    if (udp.client) {
      if (typeof udp.lastMs === "number" && now - udp.lastMs > UDP_QUIET_MS) {
        return { text: `${udp.client} went quiet`, tone: "warn" };
      }
      return { text: `${udp.client} · ${udp.address || "UDP"}`, tone: "ok" };
    }
    return { text: `Waiting for JTDX / WSJT-X / MSHV on ${udp.address || "…"}`, tone: "warn" };
  }
  // The input's own words ("audio input device not found", "audio stream: …") say what to fix.
  if (s.rx.state === "error") return { text: s.rx.message || "Decoder error", tone: "bad" };
  if (s.rx.state === "running") return { text: s.decoding ? "Decoding" : "Listening · built-in decoder", tone: "ok" };
  return { text: "Stopped", tone: "dim" };
}

/** The reception word of the status line. */
export function receptionWord(s: Pick<AppState, "rx" | "decoding">): string {
  if (s.rx.state === "error") return "Error";
  if (s.rx.state === "running") return s.decoding ? "Decoding" : "Listening";
  return "Stopped";
}

/** The receive button's label. */
export function receiveLabel(s: Pick<AppState, "sourceMode" | "rx" | "decoding">): string {
  const running = s.rx.state === "running";
  if (running && s.decoding && s.sourceMode !== "udp") return "DECODING";
  if (running) return "RX";
  return s.sourceMode === "udp" ? "LISTEN" : "MONITOR";
}

/** Decodes of the newest slot among the last 60 that call the station (the list is oldest first). */
export function callingYou(s: Pick<AppState, "decodes" | "settings">): number {
  const own = s.settings.station.call.toUpperCase().replace(/[^A-Z0-9]/g, "");
  if (own === "") return 0;
  const recent = s.decodes.slice(-60);
  if (recent.length === 0) return 0;
  const newest = recent.reduce((a, d) => (d.slot_ms > a ? d.slot_ms : a), recent[0].slot_ms);
  return recent.filter((d) => d.slot_ms === newest && d.message.toUpperCase().startsWith(own + " ")).length;
}

/** The phone link's line in the status line. */
export function remotePill(w: NonNullable<AppState["wyrapp"]>): { text: string; colour: "accent" | "amber" | "red" } {
  switch (w.state) {
    case "connected":
      if (w.controller) return { text: `Remote: ${w.controller_name || w.controller} has control`, colour: "accent" };
      if (w.phone_online) return { text: "Remote: phone connected", colour: "accent" };
      return { text: "Remote: connected (no phone)", colour: "accent" };
    case "connecting":
      return { text: "Remote: connecting…", colour: "amber" };
    case "suspended":
    case "removed":
    case "error":
      return { text: "Remote: problem", colour: "red" };
    case "no_plan":
      return { text: "Remote: no plan", colour: "amber" };
    case "not_paired":
      return { text: "Remote: not paired", colour: "amber" };
    default:
      return { text: "Remote: waiting", colour: "amber" };
  }
}

/** The level meter: the filled share of the bar, and whether the input is clipping. */
export function levelMeter(peak: number | null): { fill: number; clipping: boolean } {
  const p = peak ?? 0;
  return { fill: Math.min(1, Math.max(0, p)), clipping: p > 0.9 };
}

export const SLOT_BARS = 24;

/** The decodes-per-slot bars of the last 24 slots, oldest first: height in px and opacity. */
export function slotBars(counts: readonly number[]): { height: number; opacity: number }[] {
  const shown = counts.slice(-SLOT_BARS);
  const most = Math.max(1, ...shown);
  return shown.map((n, i) => ({ height: 3 + (n / most) * 14, opacity: 0.35 + (0.65 * i) / Math.max(1, shown.length - 1) }));
}
