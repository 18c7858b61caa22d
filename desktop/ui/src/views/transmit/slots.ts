// Slots on the corrected clock: slot n starts n slot lengths after 1970 and its parity is n mod 2
// (FT8 even slots start at :00 and :30).

export type Parity = 0 | 1;

export function slotLength(ft4: boolean): number {
  return ft4 ? 7500 : 15000;
}

export function slotIndex(ms: number, slotMs: number): number {
  return Math.floor(ms / slotMs);
}

export function slotParity(ms: number, slotMs: number): Parity {
  return (slotIndex(ms, slotMs) % 2) as Parity;
}

/** The parity the operator sends in: opposite the station's, else the setting ("auto" is even). */
export function txParity(dxParity: Parity | null, setting: string): Parity {
  if (dxParity === 0 || dxParity === 1) return (1 - dxParity) as Parity;
  return setting === "odd" ? 1 : 0;
}

/** The slot the back end will send in: this one while its start is still close enough, else the
 *  next one of the parity. */
export function targetSlot(nowMs: number, parity: Parity, slotMs: number): number {
  const n = slotIndex(nowMs, slotMs);
  const into = nowMs - n * slotMs;
  const lateMs = slotMs === 7500 ? 1000 : 2000;
  if (n % 2 === parity) return into <= lateMs ? n : n + 2;
  return n + 1;
}

/** Decodes from a slot before the previous one come too late to answer on the air. */
export function isStale(decodeSlotMs: number, nowMs: number, slotMs: number): boolean {
  return slotIndex(decodeSlotMs, slotMs) < slotIndex(nowMs, slotMs) - 1;
}
