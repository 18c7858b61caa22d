// The waterfall's arithmetic, apart from the canvases: which bins a pixel column shows, the level
// window and its colours, smoothing, the frequency scale and the mouse's frequencies.

export const HZ_PER_BIN = 12000 / 2048;
export const MAX_HZ = 4000;
const MIN_SPAN = 200;
const ZOOM_MIN_SPAN = 400;

export interface Span {
  lo: number;
  hi: number;
}

/** The shown band: at least 200 Hz wide, within 0..4000 Hz. */
export function shownSpan(fLo: number, fHi: number): Span {
  const lo = Math.min(Math.max(0, fLo), MAX_HZ - MIN_SPAN);
  return { lo, hi: Math.min(MAX_HZ, Math.max(lo + MIN_SPAN, fHi)) };
}

/** The frequency at x of a width, and back. */
export function freqAt(x: number, width: number, span: Span): number {
  return span.lo + (x / width) * (span.hi - span.lo);
}

export function xOf(freq: number, width: number, span: Span): number {
  return ((freq - span.lo) / (span.hi - span.lo)) * width;
}

/**
 * Per column: narrower than a bin, the value is interpolated between `first` and the next bin by
 * `frac`; otherwise it is the largest bin of first .. end - 1.
 */
export interface ColumnMap {
  width: number;
  first: Int32Array;
  end: Int32Array;
  frac: Float32Array;
  interpolate: Uint8Array;
}

export function columnMap(width: number, span: Span): ColumnMap {
  const first = new Int32Array(width);
  const end = new Int32Array(width);
  const frac = new Float32Array(width);
  const interpolate = new Uint8Array(width);
  const hz = span.hi - span.lo;
  for (let x = 0; x < width; x++) {
    const e = (span.lo + (x / width) * hz) / HZ_PER_BIN;
    const a = (span.lo + ((x + 1) / width) * hz) / HZ_PER_BIN;
    if (a - e < 1) {
      const m = (e + a) / 2;
      first[x] = Math.floor(m);
      frac[x] = m - Math.floor(m);
      interpolate[x] = 1;
    } else {
      first[x] = Math.floor(e);
      end[x] = Math.ceil(a);
    }
  }
  return { width, first, end, frac, interpolate };
}

/** The row's value per column into `out`; bins past the row's end count as 0, and interpolation
 *  past it uses the last bin. */
export function mapRow(bins: ArrayLike<number>, map: ColumnMap, out: Float32Array): void {
  const n = bins.length;
  for (let x = 0; x < map.width; x++) {
    const b = map.first[x];
    if (map.interpolate[x]) {
      const v0 = b < n ? bins[b] : 0;
      const v1 = b + 1 < n ? bins[b + 1] : v0;
      out[x] = v0 + (v1 - v0) * map.frac[x];
    } else {
      let best = 0;
      const stop = Math.min(map.end[x], n);
      for (let k = b; k < stop; k++) if (bins[k] > best) best = bins[k];
      out[x] = best;
    }
  }
}

/** 0.6 of this row and 0.4 of the previous, then twice (left + 2 centre + right) / 4. */
export function smoothRow(values: Float32Array, previous: Float32Array | null, scratch: Float32Array): void {
  const w = values.length;
  if (previous) for (let x = 0; x < w; x++) values[x] = 0.6 * values[x] + 0.4 * previous[x];
  for (let pass = 0; pass < 2; pass++) {
    scratch.set(values);
    for (let x = 0; x < w; x++) {
      const left = scratch[x > 0 ? x - 1 : x];
      const right = scratch[x < w - 1 ? x + 1 : x];
      values[x] = (left + 2 * scratch[x] + right) / 4;
    }
  }
}

export interface LevelWindow {
  lo: number;
  hi: number;
}

export const AUTO_START: LevelWindow = { lo: 96, hi: 214 };

export function manualWindow(gain: number, contrast: number): LevelWindow {
  const lo = 40 + 1.6 * gain;
  return { lo, hi: lo + 30 + 1.6 * contrast };
}

/** The smallest byte value at which the running count reaches f of the bins (255 if never). */
export function quantile(histogram: ArrayLike<number>, total: number, f: number): number {
  const need = f * total;
  let count = 0;
  for (let v = 0; v < 256; v++) {
    count += histogram[v];
    if (count >= need) return v;
  }
  return 255;
}

/** Rows whose shown bins the automatic window is taken from: 10 s, most of a slot, so one busy
 *  row or a slot full of signals does not pull the window up. */
export const AUTO_ROWS = 50;
const AUTO_STEP = 0.04;

function histogramOf(bins: ArrayLike<number>, from: number, to: number, into: Uint16Array): number {
  into.fill(0);
  const end = Math.min(to, bins.length);
  for (let i = Math.max(0, from); i < end; i++) into[bins[i]]++;
  return Math.max(0, end - Math.max(0, from));
}

function targets(histogram: ArrayLike<number>, total: number): LevelWindow {
  const lo = quantile(histogram, total, 0.3) - 4;
  return { lo, hi: Math.max(quantile(histogram, total, 0.995) + 6, lo + 45) };
}

/**
 * The automatic level window. Its targets are the quantiles of the shown bins of the recent
 * received rows (the floor at 30 %, the top at 99.5 %), and each row moves it 4 % of the way
 * there. Rows taken while transmitting are left out by the caller; a row whose level jumped
 * (more than half of it above the window, or nearly all of it below: the receiver muted or
 * back, the gain turned) starts the window anew from that row instead of showing it solid red
 * or black for seconds.
 */
export class AutoLevel {
  private readonly rows: Uint16Array[] = [];
  private readonly counts: number[] = [];
  private next = 0;
  private readonly pooled = new Uint32Array(256);
  private pooledTotal = 0;
  private readonly row = new Uint16Array(256);
  private current: LevelWindow = AUTO_START;

  constructor(private readonly size = AUTO_ROWS) {}

  get window(): LevelWindow {
    return this.current;
  }

  /** One more received row; from..to are the bins of the shown span. */
  step(bins: ArrayLike<number>, from: number, to: number): LevelWindow {
    const n = histogramOf(bins, from, to, this.row);
    if (n === 0) return this.current;
    const own = targets(this.row, n);
    const median = quantile(this.row, n, 0.5);
    const nearTop = quantile(this.row, n, 0.95);
    if (median > this.current.hi || nearTop < this.current.lo) {
      this.forget();
      this.remember(n);
      this.current = own;
      return this.current;
    }
    this.remember(n);
    const t = targets(this.pooled, this.pooledTotal);
    this.current = { lo: this.current.lo + (t.lo - this.current.lo) * AUTO_STEP, hi: this.current.hi + (t.hi - this.current.hi) * AUTO_STEP };
    return this.current;
  }

  private remember(n: number) {
    if (this.rows.length < this.size) {
      this.rows.push(new Uint16Array(256));
      this.counts.push(0);
    }
    const slot = this.next;
    const old = this.rows[slot];
    for (let v = 0; v < 256; v++) this.pooled[v] += this.row[v] - old[v];
    this.pooledTotal += n - this.counts[slot];
    old.set(this.row);
    this.counts[slot] = n;
    this.next = (slot + 1) % this.size;
  }

  private forget() {
    this.rows.length = 0;
    this.counts.length = 0;
    this.next = 0;
    this.pooled.fill(0);
    this.pooledTotal = 0;
  }
}

type Stop = readonly [number, string];

export const PALETTES: Readonly<Record<string, readonly Stop[]>> = {
  turbo: [[0, "#02030a"], [0.14, "#0a1a6e"], [0.3, "#0b5bd6"], [0.45, "#12c4f2"], [0.58, "#25e08a"], [0.72, "#d9ec2a"], [0.86, "#ff8a00"], [1, "#ff2a2a"]],
  quorvane: [[0, "#0a0e20"], [0.18, "#1a2140"], [0.4, "#4a3fa8"], [0.62, "#8b5cf6"], [0.8, "#2dd4bf"], [0.93, "#b7f5ea"], [1, "#ffffff"]],
  viridis: [[0, "#440154"], [0.25, "#3b528b"], [0.5, "#21918c"], [0.75, "#5ec962"], [1, "#fde725"]],
  classic: [[0, "#000018"], [0.25, "#0022cc"], [0.5, "#00cfff"], [0.72, "#ffe600"], [0.9, "#ff3b00"], [1, "#ffffff"]],
  gray: [[0, "#000000"], [1, "#ffffff"]],
};

export const PALETTE_NAMES = Object.keys(PALETTES);

function rgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** The palette's colour at t (clamped to 0..1), as [r, g, b]. */
export function paletteColour(name: string, t: number): [number, number, number] {
  const stops = PALETTES[name] ?? PALETTES.turbo;
  const p = Math.min(1, Math.max(0, t));
  for (let i = 1; i < stops.length; i++) {
    const [p1, c1] = stops[i];
    if (p <= p1) {
      const [p0, c0] = stops[i - 1];
      const f = p1 > p0 ? (p - p0) / (p1 - p0) : 0;
      const a = rgb(c0);
      const b = rgb(c1);
      return [0, 1, 2].map((k) => Math.round(a[k] + (b[k] - a[k]) * f)) as [number, number, number];
    }
  }
  return rgb(stops[stops.length - 1][1]);
}

const LUT_STEPS = 1024;
const luts = new Map<string, Uint32Array>();

/** The palette sampled finely, as opaque 32-bit ImageData words (ABGR on little-endian machines). */
function paletteLut(name: string): Uint32Array {
  let lut = luts.get(name);
  if (!lut) {
    lut = new Uint32Array(LUT_STEPS);
    for (let i = 0; i < LUT_STEPS; i++) {
      const [r, g, b] = paletteColour(name, i / (LUT_STEPS - 1));
      lut[i] = ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;
    }
    luts.set(name, lut);
  }
  return lut;
}

/** 256 colours for the byte values under the level window, into `table` (rebuilt as the window moves). */
export function colourTable(name: string, w: LevelWindow, table = new Uint32Array(256)): Uint32Array {
  const lut = paletteLut(name);
  const range = Math.max(1, w.hi - w.lo);
  for (let v = 0; v < 256; v++) {
    const t = Math.min(1, Math.max(0, (v - w.lo) / range));
    table[v] = lut[Math.round(t * (LUT_STEPS - 1))];
  }
  return table;
}

export interface Tick {
  freq: number;
  major: boolean;
}

export function scaleTicks(span: Span): Tick[] {
  const width = span.hi - span.lo;
  const [step, major] = width > 2400 ? [100, 500] : width > 1200 ? [50, 200] : [25, 100];
  const ticks: Tick[] = [];
  for (let f = Math.ceil(span.lo / step) * step; f <= span.hi; f += step) ticks.push({ freq: f, major: f % major === 0 });
  return ticks;
}

/** The offset a click sets: the signal's base, 25 Hz below its middle, never below 100 Hz. */
export function clickedOffset(freq: number): number {
  return Math.max(100, Math.round(freq - 25));
}

/** What a click on the waterfall sets: a plain click RX (and TX when TX follows RX), shift or the
 *  right button TX alone, ctrl both. */
export function clickTargets(click: { right: boolean; shift: boolean; ctrl: boolean }, followRx: boolean): { rx: boolean; tx: boolean } {
  if (click.ctrl) return { rx: true, tx: true };
  if (click.right || click.shift) return { rx: false, tx: true };
  return { rx: true, tx: followRx };
}

/** The span scaled about its centre (the zoom buttons). */
export function scaleSpan(span: Span, factor: number): Span {
  const width = Math.min(MAX_HZ, Math.max(ZOOM_MIN_SPAN, (span.hi - span.lo) * factor));
  return within((span.lo + span.hi) / 2 - width / 2, width);
}

/** One wheel notch about the pointer's frequency: in (-1) or out (+1) by 1.18. */
export function zoomSpan(span: Span, pointer: number, notch: number): Span {
  const factor = notch > 0 ? 1.18 : 1 / 1.18;
  const width = Math.min(MAX_HZ, Math.max(ZOOM_MIN_SPAN, (span.hi - span.lo) * factor));
  const share = (pointer - span.lo) / (span.hi - span.lo);
  return within(pointer - share * width, width);
}

/** A tenth of the span to the right (+1) or left (-1). */
export function panSpan(span: Span, direction: number): Span {
  const width = span.hi - span.lo;
  return within(span.lo + Math.sign(direction) * width * 0.1, width);
}

function within(lo: number, width: number): Span {
  const start = Math.min(Math.max(0, lo), MAX_HZ - width);
  return { lo: Math.round(start), hi: Math.round(start + width) };
}

export function slotIndex(t_ms: number, slotMs: number): number {
  return Math.floor(t_ms / slotMs);
}

export interface Label {
  x: number;
  width: number;
}

const LANES = 5;
const GAP = 3;

/** The lane (0..4) of each label, sorted by x, or -1 when it needs a sixth lane. */
export function labelLanes(labels: readonly Label[]): number[] {
  const ends: number[] = [];
  return labels.map((l) => {
    for (let lane = 0; lane < LANES; lane++) {
      if (ends[lane] === undefined || ends[lane] <= l.x - GAP) {
        ends[lane] = l.x + l.width;
        return lane;
      }
    }
    return -1;
  });
}

export function labelWidth(text: string): number {
  return 6.6 * text.length + 14;
}
