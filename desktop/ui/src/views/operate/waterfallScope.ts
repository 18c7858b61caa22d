// The strips above the waterfall: the frequency scale, the spectrum of the newest row and the
// 3-D view of the last 18 s.

import { freqAt, HZ_PER_BIN, paletteColour, scaleTicks, xOf, type LevelWindow, type Span } from "./waterfallMath";
import type { WaterfallRow } from "./waterfallStore";

export interface Theme {
  accent: string;
  accent2: string;
  dim: string;
  fg: string;
}

export function themeColours(): Theme {
  const css = getComputedStyle(document.documentElement);
  const read = (name: string, fallback: string) => css.getPropertyValue(name).trim() || fallback;
  return { accent: read("--accent", "#3ddc84"), accent2: read("--accent2", "#39b7ff"), dim: read("--dim", "#7d8aa0"), fg: read("--fg", "#dfe7f3") };
}

export function drawScale(ctx: CanvasRenderingContext2D, span: Span, dpr: number, theme: Theme) {
  const { width, height } = ctx.canvas;
  ctx.clearRect(0, 0, width, height);
  ctx.font = `${10.5 * dpr}px ui-monospace, monospace`;
  ctx.textBaseline = "top";
  for (const tick of scaleTicks(span)) {
    const x = Math.round(xOf(tick.freq, width, span)) + 0.5;
    ctx.strokeStyle = tick.major ? theme.fg : theme.dim;
    ctx.globalAlpha = tick.major ? 0.8 : 0.45;
    ctx.beginPath();
    ctx.moveTo(x, tick.major ? 4 * dpr : 12 * dpr);
    ctx.lineTo(x, height);
    ctx.stroke();
    if (tick.major) {
      ctx.fillStyle = theme.fg;
      ctx.fillText(String(tick.freq), x + 3 * dpr, 4 * dpr);
    }
  }
  ctx.globalAlpha = 1;
}

function binValue(bins: Uint8Array, b: number): number {
  return b >= 0 && b < bins.length ? bins[b] : 0;
}

export function drawSpectrum(ctx: CanvasRenderingContext2D, row: WaterfallRow, span: Span, level: LevelWindow, theme: Theme, dpr: number) {
  const { width, height } = ctx.canvas;
  ctx.clearRect(0, 0, width, height);
  ctx.beginPath();
  ctx.moveTo(0, height);
  for (let x = 0; x < width; x += 2) {
    const b = Math.round(freqAt(x, width, span) / HZ_PER_BIN);
    const v = Math.max(binValue(row.bins, b - 1), binValue(row.bins, b), binValue(row.bins, b + 1));
    const t = Math.min(1, Math.max(0, (v - level.lo + 10) / (level.hi - level.lo + 30)));
    ctx.lineTo(x, height - t * (height - 6) - 2);
  }
  ctx.lineTo(width, height);
  const fill = ctx.createLinearGradient(0, 0, 0, height);
  fill.addColorStop(0, `${theme.accent}aa`);
  fill.addColorStop(1, `${theme.accent}05`);
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = theme.accent;
  ctx.lineWidth = 1.2 * dpr;
  ctx.stroke();
}

const css = (c: [number, number, number], alpha = 1) => `rgba(${c[0]},${c[1]},${c[2]},${alpha})`;

export interface Marks {
  rx: number;
  tx: number;
}

/** Ridges of every third row counting back from the newest, at most 30, farthest first. */
export function draw3d(
  ctx: CanvasRenderingContext2D,
  ring: readonly WaterfallRow[],
  span: Span,
  level: LevelWindow,
  palette: string,
  smooth: boolean,
  marks: Marks,
  theme: Theme,
  dpr: number,
) {
  const { width: W, height: H } = ctx.canvas;
  ctx.clearRect(0, 0, W, H);
  if (ring.length < 4) return;
  const picked: WaterfallRow[] = [];
  for (let i = ring.length - 1; i >= 0 && picked.length < 30; i -= 3) picked.push(ring[i]);
  const P = Math.max(120, Math.min(360, Math.floor(W / 4)));
  const values = new Float32Array(P);
  const scratch = new Float32Array(P);
  const n = picked.length;
  for (let d = n - 1; d >= 0; d--) {
    const bins = picked[d].bins;
    for (let p = 0; p < P; p++) {
      const b0 = Math.floor(freqAt(p, P, span) / HZ_PER_BIN);
      const b1 = Math.max(b0 + 1, Math.floor(freqAt(p + 1, P, span) / HZ_PER_BIN));
      let best = 0;
      for (let b = b0; b < b1; b++) best = Math.max(best, binValue(bins, b));
      const v = Math.min(1, Math.max(0, (best - level.lo) / Math.max(20, level.hi - level.lo + 8)));
      values[p] = (Math.max(0, v - 0.22) / 0.78) ** 1.35;
    }
    if (smooth) {
      scratch.set(values);
      for (let p = 0; p < P; p++) values[p] = (scratch[Math.max(0, p - 1)] + 2 * scratch[p] + scratch[Math.min(P - 1, p + 1)]) / 4;
    }
    const z = n > 1 ? d / (n - 1) : 0;
    const scale = 1 - 0.5 * z;
    const base = H - 5 * dpr - 0.4 * H * z;
    const amp = 0.58 * H * scale;
    const xAt = (p: number) => W / 2 + (p / (P - 1) - 0.5) * W * scale;
    ctx.beginPath();
    ctx.moveTo(xAt(0), base);
    for (let p = 0; p < P; p++) ctx.lineTo(xAt(p), base - values[p] * amp);
    ctx.lineTo(xAt(P - 1), base);
    ctx.closePath();
    const fill = ctx.createLinearGradient(0, base - amp, 0, base);
    fill.addColorStop(0, css(paletteColour(palette, 0.97 - 0.3 * z)));
    fill.addColorStop(0.4, css(paletteColour(palette, 0.62 - 0.25 * z)));
    fill.addColorStop(0.75, css(paletteColour(palette, 0.25)));
    fill.addColorStop(1, css(paletteColour(palette, 0.02)));
    ctx.fillStyle = fill;
    ctx.fill();
    const line = ctx.createLinearGradient(0, base - amp, 0, base);
    line.addColorStop(0, css(paletteColour(palette, 1), 0.95 - 0.45 * z));
    line.addColorStop(1, css(paletteColour(palette, 0.5), 0.8 - 0.4 * z));
    ctx.strokeStyle = line;
    ctx.lineWidth = Math.max(1.2, 1.3 * dpr);
    ctx.lineJoin = "round";
    ctx.beginPath();
    for (let p = 0; p < P; p++) ctx.lineTo(xAt(p), base - values[p] * amp);
    ctx.stroke();
  }
  const band = (f: number, colour: string) => {
    const x0 = xOf(f, W, span);
    const x1 = xOf(f + 50, W, span);
    ctx.fillStyle = `${colour}26`;
    ctx.fillRect(x0, 0, x1 - x0, H);
    ctx.globalAlpha = 0.7;
    ctx.fillStyle = colour;
    ctx.fillRect(x0, 0, Math.max(1, dpr), H);
    ctx.globalAlpha = 1;
  };
  band(marks.rx, theme.accent);
  if (Math.abs(marks.tx - marks.rx) >= 1) band(marks.tx, theme.accent2);
}
