// How often alerts may fire: a few per slot, and one key not again within its window.

export const REPEAT_WINDOW_MS = 15 * 60_000;

export class AlertLimiter {
  private slot = -1;
  private count = 0;
  private readonly fired = new Map<string, number>();

  /** Whether the alert may fire now; when it may, it is counted and its key remembered. */
  allow(slotMs: number, key: string, nowMs: number, max = 2, windowMs = REPEAT_WINDOW_MS): boolean {
    if (slotMs !== this.slot) {
      this.slot = slotMs;
      this.count = 0;
      this.forgetOlderThan(nowMs - REPEAT_WINDOW_MS);
    }
    if (this.count >= max) return false;
    const last = this.fired.get(key);
    if (last !== undefined && nowMs - last < windowMs) return false;
    this.fired.set(key, nowMs);
    this.count += 1;
    return true;
  }

  private forgetOlderThan(ms: number): void {
    for (const [key, at] of this.fired) if (at < ms) this.fired.delete(key);
  }
}
