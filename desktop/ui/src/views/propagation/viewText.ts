// The view's small rules: what it says about the engine that computed a map, the typed hour.

export function engineText(engine: string): string {
  if (engine === "voacapl") return "Computed by VOACAP (voacapl).";
  if (engine === "wyr-muf") return "Computed by wyr-muf, the program's own MINIMUF-style engine with its own coefficients (not VOACAP).";
  if (engine === "demo") return "Demo pattern, not VOACAP. The real engine runs in the desktop app.";
  return `Computed by ${engine}.`;
}

/** The typed hour limited to 0..23; what is not a number counts as 0. */
export function clampHour(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? Math.min(23, Math.max(0, n)) : 0;
}
