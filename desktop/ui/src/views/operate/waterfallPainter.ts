// Draws waterfall rows on a canvas twice as tall as the view, each row at two places one buffer
// height apart, and scrolls by moving the canvas under the view: a new row costs two strips of
// pixels and no copy of the picture, whatever the width.

import type { WaterfallRow } from "./waterfallStore";
import {
  AutoLevel,
  colourTable,
  columnMap,
  manualWindow,
  mapRow,
  slotIndex,
  smoothRow,
  type ColumnMap,
  HZ_PER_BIN,
  type LevelWindow,
  type Span,
} from "./waterfallMath";

export const BACKGROUND = "#0a0e20";
const LIGHT_BATCH_MS = 250;
const LIGHT_QUEUE = 400;
// Rows reach the page up to a second after they were taken: the last ones of a transmission
// still come after the transmitter has reported its end.
const ON_AIR_TAIL_ROWS = 10;

export interface PaintSettings {
  span: Span;
  rowPx: number;
  dpr: number;
  palette: string;
  auto: boolean;
  gain: number;
  contrast: number;
  smooth: boolean;
  slotLines: boolean;
  slotMs: number;
  lightDraw: boolean;
}

export interface WaterfallPainter {
  /** New rows from the ring, oldest first. */
  add(rows: readonly WaterfallRow[]): void;
  /** Sizes the canvas for a view of cssWidth × cssHeight, clears it and redraws the newest rows
   *  that fit, after a resize or a change of settings. */
  rebuild(rows: readonly WaterfallRow[], settings: PaintSettings, cssWidth: number, cssHeight: number): void;
  /** The automatic level window the spectrum and the 3-D view use. */
  level(): LevelWindow;
  /** While on the air the rows (the own signal, or a muted receiver) leave the automatic level alone. */
  setOnAir(on: boolean): void;
  dispose(): void;
}

export function createWaterfallPainter(canvas: HTMLCanvasElement, onDrawn: (newest: WaterfallRow) => void): WaterfallPainter {
  const ctx = canvas.getContext("2d", { alpha: false })!;
  let settings: PaintSettings | null = null;
  let map: ColumnMap | null = null;
  let rowH = 1;
  // The buffer's height: a whole number of rows covering the view; the canvas holds it twice.
  let buffer = 1;
  // Where the newest row's top lies in the first copy.
  let head = 0;
  let values = new Float32Array(0);
  let previous = new Float32Array(0);
  let scratch = new Float32Array(0);
  let hasPrevious = false;
  let strip: ImageData | null = null;
  let words = new Uint32Array(0);
  const table = new Uint32Array(256);
  const auto = new AutoLevel();
  let onAir = false;
  let tailRows = 0;
  let lastSlot: number | null = null;
  let queue: WaterfallRow[] = [];
  let batchTimer: ReturnType<typeof setTimeout> | null = null;
  let lastBatch = 0;

  // The automatic window follows new rows only: a redraw of the ring keeps the colours it had.
  let levelled = false;

  function received(fresh: boolean): boolean {
    if (onAir) return false;
    if (fresh && tailRows > 0) {
      tailRows--;
      return false;
    }
    return true;
  }

  function windowFor(row: WaterfallRow, fresh: boolean): LevelWindow {
    const s = settings!;
    if ((fresh || !levelled) && received(fresh)) auto.step(row.bins, Math.floor(s.span.lo / HZ_PER_BIN), Math.ceil(s.span.hi / HZ_PER_BIN));
    return s.auto ? auto.window : manualWindow(s.gain, s.contrast);
  }

  function paintRow(row: WaterfallRow, fresh: boolean) {
    const s = settings!;
    head = (head - rowH + buffer) % buffer;
    mapRow(row.bins, map!, values);
    if (s.smooth) {
      smoothRow(values, hasPrevious ? previous : null, scratch);
      previous.set(values);
      hasPrevious = true;
    }
    colourTable(s.palette, windowFor(row, fresh), table);
    const w = map!.width;
    for (let x = 0; x < w; x++) words[x] = table[Math.min(255, Math.max(0, Math.round(values[x])))];
    for (let line = 1; line < rowH; line++) words.copyWithin(line * w, 0, w);
    ctx.putImageData(strip!, 0, head);
    ctx.putImageData(strip!, 0, head + buffer);
    const slot = slotIndex(row.t_ms, s.slotMs);
    if (s.slotLines && lastSlot !== null && slot !== lastSlot) slotLine(row);
    lastSlot = slot;
  }

  // The line and its time reach below their row, so they go to every place a copy of it shows.
  function slotLine(row: WaterfallRow) {
    const dpr = settings!.dpr;
    const text = new Date(Math.floor(row.t_ms / settings!.slotMs) * settings!.slotMs).toISOString().slice(11, 19);
    ctx.font = `${10 * dpr}px ui-monospace, monospace`;
    for (const y of [head - buffer, head, head + buffer]) {
      ctx.fillStyle = "rgba(255,255,255,0.28)";
      ctx.fillRect(0, y, canvas.width, Math.max(1, Math.round(dpr)));
      ctx.fillStyle = "rgba(255,255,255,0.75)";
      ctx.fillText(text, 6 * dpr, y + 11 * dpr);
    }
  }

  function draw(rows: readonly WaterfallRow[], fresh: boolean) {
    if (rows.length === 0 || !map) return;
    for (const row of rows) paintRow(row, fresh);
    levelled = true;
    canvas.style.transform = `translateY(${-head / settings!.dpr}px)`;
    onDrawn(rows[rows.length - 1]);
  }

  function flushQueue() {
    batchTimer = null;
    lastBatch = performance.now();
    const fit = Math.max(1, buffer / rowH - 1);
    const rows = queue.slice(-fit);
    queue = [];
    draw(rows, true);
  }

  return {
    add(rows) {
      if (!settings) return;
      if (!settings.lightDraw) return draw(rows, true);
      queue.push(...rows);
      if (queue.length > LIGHT_QUEUE) queue = queue.slice(-LIGHT_QUEUE);
      if (batchTimer === null) batchTimer = setTimeout(flushQueue, Math.max(0, lastBatch + LIGHT_BATCH_MS - performance.now()));
    },

    rebuild(rows, next, cssWidth, cssHeight) {
      settings = next;
      const w = Math.max(1, Math.floor(cssWidth * next.dpr));
      rowH = Math.max(1, Math.round(next.rowPx * next.dpr));
      buffer = Math.max(1, Math.ceil((cssHeight * next.dpr) / rowH)) * rowH;
      canvas.width = w;
      canvas.height = 2 * buffer;
      canvas.style.width = `${cssWidth}px`;
      canvas.style.height = `${(2 * buffer) / next.dpr}px`;
      map = columnMap(w, next.span);
      values = new Float32Array(w);
      previous = new Float32Array(w);
      scratch = new Float32Array(w);
      hasPrevious = false;
      strip = ctx.createImageData(w, rowH);
      words = new Uint32Array(strip.data.buffer);
      head = 0;
      lastSlot = null;
      queue = [];
      ctx.fillStyle = BACKGROUND;
      ctx.fillRect(0, 0, w, canvas.height);
      draw(rows.slice(-(buffer / rowH)), false);
      canvas.style.transform = `translateY(${-head / next.dpr}px)`;
    },

    level: () => auto.window,

    setOnAir(on) {
      if (onAir && !on) tailRows = ON_AIR_TAIL_ROWS;
      onAir = on;
    },

    dispose() {
      if (batchTimer !== null) clearTimeout(batchTimer);
    },
  };
}
