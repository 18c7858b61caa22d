// Waterfall rows for the clear-frequency tests: a band of signals with chosen quiet gaps.

const BINS = 683;
const BIN_HZ = 12000 / 2048;

function rows(count: number, quiet: [number, number][]): Uint8Array[] {
  return Array.from({ length: count }, () => {
    const row = new Uint8Array(BINS).fill(120);
    for (const [lo, hi] of quiet) for (let k = Math.floor(lo / BIN_HZ); k <= Math.ceil(hi / BIN_HZ); k++) row[k] = 20;
    return row;
  });
}

export function clearFrequencyCases(): [string, Uint8Array[], number | null][] {
  return [
    ["fewer than 10 rows give nothing", rows(9, [[1000, 1100]]), null],
    ["the one quiet gap", rows(75, [[1000, 1100]]), 1049],
    ["of two equal gaps, the one nearer 1500 Hz", rows(75, [[700, 800], [1600, 1700]]), 1605],
    ["a gap below 400 Hz is not used", rows(75, [[150, 300], [2000, 2100]]), 2004],
  ];
}
