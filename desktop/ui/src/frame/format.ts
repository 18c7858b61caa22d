// How the frame writes frequencies, clocks and slot positions.

/** MHz with up to six decimals, the six grouped in threes: 14074 kHz is "14.074.000". */
export function groupedMhz(khz: number, digits = 6): string {
  const fixed = (khz / 1000).toFixed(Math.min(6, Math.max(0, digits)));
  const [whole, frac = ""] = fixed.split(".");
  if (frac === "") return whole;
  return [whole, ...(frac.match(/.{1,3}/g) ?? [])].join(".");
}

export interface SlotClock {
  t: number;
  slot: number;
  into: number;
  leftMs: number;
  parity: 0 | 1;
}

export function slotClock(t: number, slotMs: number): SlotClock {
  const within = ((t % slotMs) + slotMs) % slotMs;
  const start = t - within;
  return {
    t,
    slot: slotMs,
    into: within / slotMs,
    leftMs: slotMs - within,
    parity: (Math.floor(start / slotMs) % 2 === 0 ? 0 : 1),
  };
}

const two = (n: number) => String(n).padStart(2, "0");

export function utcTime(t: number): string {
  const d = new Date(t);
  return `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`;
}

export function localTime(t: number): string {
  const d = new Date(t);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** "{h}h {mm}m" since the session started. */
export function sessionLength(ms: number): string {
  const minutes = Math.max(0, Math.floor(ms / 60_000));
  return `${Math.floor(minutes / 60)}h ${two(minutes % 60)}m`;
}

export function badgeCount(n: number): string {
  return n > 999 ? "999+" : String(n);
}

/** "{s} s ago" below 90 s, "{min} min ago" below 90 min, else "{h} h ago". */
export function ageText(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 90) return `${s} s ago`;
  const min = Math.round(s / 60);
  if (min < 90) return `${min} min ago`;
  return `${Math.round(min / 60)} h ago`;
}
