// What the WYR Remote view shows of the phone link, apart from its markup: the status line, the
// phones line, the pairing code as a picture and when a shown code ends.

import qrcode from "qrcode-generator";
import type { WyrAppSnapshot } from "./commands";

export type Tone = "dim" | "amber" | "accent" | "red";

const STATUS: Readonly<Record<string, readonly [string, Tone]>> = {
  off: ["Offline", "dim"],
  connecting: ["Connecting…", "amber"],
  connected: ["Connected", "accent"],
  not_paired: ["Not paired with an account", "amber"],
  no_plan: ["No plan", "amber"],
  declaration: ["Needs licence confirmation", "amber"],
  suspended: ["The account is suspended", "red"],
  unreachable: ["Can't reach the account server, retrying", "amber"],
  removed: ["The account server no longer knows this Decoder", "red"],
  error: ["Problem", "red"],
};

/** The status row's text and colour; a state the page does not know reads as off. */
export function linkStatus(state: string): { text: string; tone: Tone } {
  const [text, tone] = STATUS[state] ?? STATUS.off;
  return { text, tone };
}

export interface PairedPhone {
  app_device_id: string;
  name: string;
}

export function pairedPhones(snapshot: Pick<WyrAppSnapshot, "paired">): PairedPhone[] {
  return snapshot.paired.map((p) => ({
    app_device_id: typeof p.app_device_id === "string" ? p.app_device_id : "",
    name: typeof p.name === "string" ? p.name : "",
  }));
}

export function phonesLine(snapshot: Pick<WyrAppSnapshot, "paired" | "phone_online" | "controller" | "controller_name">): string {
  const n = snapshot.paired.length;
  const phones = n === 0 ? "None paired" : `${n} paired${snapshot.phone_online ? ", online" : ""}`;
  return `${phones} · Controlling: ${snapshot.controller_name || snapshot.controller || "Nobody"}`;
}

export const TWO_PAIRED = "Two phones are paired. Remove one first.";
export const CODE_ENDED = "Code used or expired. Start again.";

/** Minutes and two-digit seconds: 10:00, 9:59, 0:05. */
export function countdownText(secs: number): string {
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
}

export function secondsLeft(expiryMs: number, nowMs: number): number {
  return Math.max(0, Math.round((expiryMs - nowMs) / 1000));
}

export interface ShownCode {
  /** The phones paired when the code was made. */
  phonesAtStart: readonly string[];
  expiryMs: number;
  secondsLeft: number;
}

/** The message that replaces a shown code, or null while it stays: a phone that was not paired at
 *  the start has paired, or the code ran out. A phone removed meanwhile does not end it. */
export function codeEnding(code: ShownCode, snapshot: Pick<WyrAppSnapshot, "paired" | "pairing_open">, nowMs: number): string | null {
  const fresh = pairedPhones(snapshot).find((p) => !code.phonesAtStart.includes(p.app_device_id));
  if (fresh) return `Paired with ${fresh.name}.`;
  if (code.secondsLeft === 0 || (!snapshot.pairing_open && nowMs >= code.expiryMs)) return CODE_ENDED;
  return null;
}

const QUIET_ZONE = 4;

/** The pairing text as a QR Code picture: level M, a quiet zone of 4 modules, black on white. */
export function pairingSvg(text: string, sizePx = 280): string {
  const qr = qrcode(0, "M");
  // The encoder keeps the low byte of each character; handing it the UTF-8 bytes keeps any text whole.
  qr.addData(String.fromCharCode(...new TextEncoder().encode(text)), "Byte");
  qr.make();
  const count = qr.getModuleCount();
  const side = count + 2 * QUIET_ZONE;
  let path = "";
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (qr.isDark(row, col)) path += `M${col + QUIET_ZONE} ${row + QUIET_ZONE}h1v1h-1z`;
    }
  }
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${sizePx}" height="${sizePx}" viewBox="0 0 ${side} ${side}" shape-rendering="crispEdges">` +
    `<rect width="${side}" height="${side}" fill="#ffffff"/><path d="${path}" fill="#000000"/></svg>`
  );
}
