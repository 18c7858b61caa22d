// A quiet 60 Hz gap in the recent waterfall near the middle of the passband, for the Tx frequency.

const BIN_HZ = 12000 / 2048;
const ROWS_USED = 75;
const ROWS_NEEDED = 10;

/** The audio frequency in whole Hz, or null with too little waterfall to judge. */
export function findClearFrequency(rows: readonly ArrayLike<number>[], fMin: number, fMax: number): number | null {
  const recent = rows.slice(-ROWS_USED);
  if (recent.length < ROWS_NEEDED) return null;
  const bins = Math.min(...recent.map((r) => r.length));
  const avg = new Float64Array(bins);
  for (const row of recent) for (let k = 0; k < bins; k++) avg[k] += row[k] / recent.length;
  const w = Math.ceil(60 / BIN_HZ);
  const lo = Math.ceil(Math.max(400, fMin) / BIN_HZ);
  const hi = Math.min(bins - w, Math.floor((Math.min(2500, fMax) - 50) / BIN_HZ));
  if (hi <= lo) return null;
  const sums: number[] = [];
  for (let k = lo; k <= hi; k++) {
    let sum = 0;
    for (let j = 0; j < w; j++) sum += avg[k + j];
    sums.push(sum);
  }
  const quietest = Math.min(...sums);
  let best = -1;
  let bestGap = Infinity;
  sums.forEach((sum, i) => {
    if (sum > quietest + 2 * w) return;
    const gap = Math.abs((lo + i + 1) * BIN_HZ + 25 - 1500);
    if (gap < bestGap) {
      bestGap = gap;
      best = lo + i;
    }
  });
  return Math.round((best + 1) * BIN_HZ);
}
