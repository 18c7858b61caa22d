// The page side of the waterfall bench: the program's own ring, painter and spectrum at the
// window's full width, fed rows like the engine's (five a second by default), each batch timed.

import { createWaterfallPainter } from "../src/views/operate/waterfallPainter";
import { drawSpectrum } from "../src/views/operate/waterfallScope";
import { shownSpan } from "../src/views/operate/waterfallMath";
import { createWaterfallStore } from "../src/views/operate/waterfallStore";

export interface BenchResult {
  rows: number;
  widthPx: number;
  dpr: number;
  drawMs: { median: number; p99: number; worst: number; worstRow: number };
  frames: { count: number; over50ms: number; worstGapMs: number };
  heapMb: { before: number | null; after: number | null };
}

declare global {
  interface Window {
    __bench?: BenchResult;
  }
}

const params = new URLSearchParams(location.search);
const ROWS = Number(params.get("rows") ?? 600);
const INTERVAL_MS = Number(params.get("interval") ?? 200);
const DPR = Math.min(2, window.devicePixelRatio || 1);
const BINS = 683;
const theme = { accent: "#3ddc84", accent2: "#39b7ff", dim: "#7d8aa0", fg: "#dfe7f3" };

function heapMb(): number | null {
  const memory = (performance as { memory?: { usedJSHeapSize: number } }).memory;
  return memory ? Math.round((memory.usedJSHeapSize / 1e6) * 10) / 10 : null;
}

// Noise with a few signals that come and go with the slots, like a band in use.
function row(i: number): number[] {
  const bins = new Array<number>(BINS);
  let x = (i * 2654435761) >>> 0 || 1;
  for (let k = 0; k < BINS; k++) {
    x = (x * 1664525 + 1013904223) >>> 0;
    bins[k] = 60 + (x >>> 26);
  }
  if (i % 75 < 64) for (const start of [90, 200, 260, 350, 480]) for (let k = start; k < start + 9; k++) bins[k] = 200;
  return bins;
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function run() {
  const width = window.innerWidth;
  const spectrum = document.getElementById("spectrum") as HTMLCanvasElement;
  const canvas = document.getElementById("waterfall") as HTMLCanvasElement;
  spectrum.width = Math.floor(width * DPR);
  spectrum.height = Math.floor(54 * DPR);
  spectrum.style.width = `${width}px`;
  spectrum.style.height = "54px";
  const span = shownSpan(100, 3100);
  const ring = createWaterfallStore();
  const top = spectrum.getContext("2d")!;
  const painter = createWaterfallPainter(canvas, (newest) => drawSpectrum(top, newest, span, painter.level(), theme, DPR));
  const settings = { span, rowPx: 2, dpr: DPR, palette: "turbo", auto: true, gain: 35, contrast: 55, smooth: true, slotLines: true, slotMs: 15_000, lightDraw: false };
  painter.rebuild([], settings, width, 600);
  ring.subscribe((rows) => painter.add(rows));

  // Frames are counted from the first row on, so the page's own loading is left out.
  const gaps: number[] = [];
  let last = 0;
  let framing = true;
  const frame = (t: number) => {
    if (last > 0) gaps.push(t - last);
    last = t;
    if (framing) requestAnimationFrame(frame);
  };

  const before = heapMb();
  const times: number[] = [];
  const t0 = Date.now();
  for (let i = 0; i < ROWS; i++) {
    await new Promise((done) => setTimeout(done, Math.max(0, t0 + i * INTERVAL_MS - Date.now())));
    const start = performance.now();
    ring.push([row(i)], t0 + i * INTERVAL_MS);
    times.push(performance.now() - start);
    if (i === 0) requestAnimationFrame(frame);
  }
  framing = false;
  const worstRow = times.indexOf(Math.max(...times));
  times.sort((a, b) => a - b);
  const round = (v: number) => Math.round(v * 1000) / 1000;
  window.__bench = {
    rows: ROWS,
    widthPx: canvas.width,
    dpr: DPR,
    drawMs: { median: round(percentile(times, 0.5)), p99: round(percentile(times, 0.99)), worst: round(times[times.length - 1]), worstRow },
    frames: { count: gaps.length, over50ms: gaps.filter((g) => g > 50).length, worstGapMs: round(Math.max(...gaps)) },
    heapMb: { before, after: heapMb() },
  };
}

void run();
