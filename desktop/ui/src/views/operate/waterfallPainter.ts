// Draws waterfall rows on a canvas: each new row shifts the picture down by one row and fills the
// freed strip, so a row costs one copy and one strip of pixels whatever the width.

import type { WaterfallRow } from "./waterfallStore";
import {
  AUTO_START,
  autoLevelStep,
  colourTable,
  columnMap,
  manualWindow,
  mapRow,
  slotIndex,
  smoothRow,
  type ColumnMap,
  type LevelWindow,
  type Span,
} from "./waterfallMath";

export const BACKGROUND = "#0a0e20";
const LIGHT_BATCH_MS = 250;
const LIGHT_QUEUE = 400;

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
  /** Clears and redraws the newest rows that fit, after a resize or a change of settings. */
  rebuild(rows: readonly WaterfallRow[], settings: PaintSettings): void;
  /** The automatic level window the spectrum and the 3-D view use. */
  level(): LevelWindow;
  dispose(): void;
}

export function createWaterfallPainter(canvas: HTMLCanvasElement, onDrawn: (newest: WaterfallRow) => void): WaterfallPainter {
  const ctx = canvas.getContext("2d", { alpha: false })!;
  let settings: PaintSettings | null = null;
  let map: ColumnMap | null = null;
  let rowH = 1;
  let values = new Float32Array(0);
  let previous = new Float32Array(0);
  let scratch = new Float32Array(0);
  let hasPrevious = false;
  let strip: ImageData | null = null;
  let words = new Uint32Array(0);
  const table = new Uint32Array(256);
  let auto: LevelWindow = AUTO_START;
  let lastSlot: number | null = null;
  let queue: WaterfallRow[] = [];
  let batchTimer: ReturnType<typeof setTimeout> | null = null;
  let lastBatch = 0;

  function windowFor(row: WaterfallRow): LevelWindow {
    auto = autoLevelStep(auto, row.bins);
    return settings!.auto ? auto : manualWindow(settings!.gain, settings!.contrast);
  }

  // The row's pixels into the strip buffer; the slot line goes on top once the strip is drawn.
  function paintStrip(row: WaterfallRow, y: number) {
    const s = settings!;
    mapRow(row.bins, map!, values);
    if (s.smooth) {
      smoothRow(values, hasPrevious ? previous : null, scratch);
      previous.set(values);
      hasPrevious = true;
    }
    colourTable(s.palette, windowFor(row), table);
    const w = map!.width;
    for (let x = 0; x < w; x++) words[x] = table[Math.min(255, Math.max(0, Math.round(values[x])))];
    for (let line = 1; line < rowH; line++) words.copyWithin(line * w, 0, w);
    ctx.putImageData(strip!, 0, y);
    const slot = slotIndex(row.t_ms, s.slotMs);
    if (s.slotLines && lastSlot !== null && slot !== lastSlot) slotLine(row, y);
    lastSlot = slot;
  }

  function slotLine(row: WaterfallRow, y: number) {
    const dpr = settings!.dpr;
    const start = new Date(Math.floor(row.t_ms / settings!.slotMs) * settings!.slotMs);
    ctx.fillStyle = "rgba(255,255,255,0.28)";
    ctx.fillRect(0, y, canvas.width, Math.max(1, Math.round(dpr)));
    ctx.fillStyle = "rgba(255,255,255,0.75)";
    ctx.font = `${10 * dpr}px ui-monospace, monospace`;
    ctx.fillText(start.toISOString().slice(11, 19), 6 * dpr, y + 11 * dpr);
  }

  function drawNewestAtTop(rows: readonly WaterfallRow[]) {
    if (rows.length === 0 || !map) return;
    const h = rows.length * rowH;
    ctx.drawImage(canvas, 0, 0, canvas.width, canvas.height - h, 0, h, canvas.width, canvas.height - h);
    // Oldest first, each a strip above the one before, so levels and smoothing run in time order.
    rows.forEach((row, i) => paintStrip(row, (rows.length - 1 - i) * rowH));
    onDrawn(rows[rows.length - 1]);
  }

  function flushQueue() {
    batchTimer = null;
    lastBatch = performance.now();
    const fit = Math.max(1, Math.floor(canvas.height / rowH) - 1);
    const rows = queue.slice(-fit);
    queue = [];
    drawNewestAtTop(rows);
  }

  return {
    add(rows) {
      if (!settings) return;
      if (!settings.lightDraw) return drawNewestAtTop(rows);
      queue.push(...rows);
      if (queue.length > LIGHT_QUEUE) queue = queue.slice(-LIGHT_QUEUE);
      if (batchTimer === null) batchTimer = setTimeout(flushQueue, Math.max(0, lastBatch + LIGHT_BATCH_MS - performance.now()));
    },

    rebuild(rows, next) {
      settings = next;
      const w = canvas.width;
      rowH = Math.max(1, Math.round(next.rowPx * next.dpr));
      map = columnMap(w, next.span);
      values = new Float32Array(w);
      previous = new Float32Array(w);
      scratch = new Float32Array(w);
      hasPrevious = false;
      strip = ctx.createImageData(w, rowH);
      words = new Uint32Array(strip.data.buffer);
      lastSlot = null;
      queue = [];
      ctx.fillStyle = BACKGROUND;
      ctx.fillRect(0, 0, w, canvas.height);
      const fit = Math.ceil(canvas.height / rowH);
      drawNewestAtTop(rows.slice(-fit));
    },

    level: () => auto,

    dispose() {
      if (batchTimer !== null) clearTimeout(batchTimer);
    },
  };
}
