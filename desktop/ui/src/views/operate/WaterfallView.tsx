// The operate view's upper panel: the 3-D view or the spectrum, the frequency scale and the
// waterfall, with the RX and TX markers, the callsign flags and the mouse's frequencies.
import { useEffect, useMemo, useRef, useState, type MouseEvent, type WheelEvent } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { DecodeFlags } from "./DecodeFlags";
import { createWaterfallPainter, type PaintSettings, type WaterfallPainter } from "./waterfallPainter";
import { draw3d, drawScale, drawSpectrum, themeColours } from "./waterfallScope";
import { clickedOffset, clickTargets, freqAt, panSpan, scaleSpan, shownSpan, xOf, zoomSpan, type Span } from "./waterfallMath";
import { waterfallStore } from "./waterfallStore";

const SCALE_H = 22;
const SPECTRUM_H = 54;
const MIN_WATERFALL_H = 40;
const SCOPE_MS = 110;
export const RIB_FRAC_KEY = "qv.ribFrac";
const RIB_DEFAULT = 0.62;

function storedRibFrac(): number {
  try {
    const v = Number(window.localStorage.getItem(RIB_FRAC_KEY));
    return v >= 0.2 && v <= 0.85 ? v : RIB_DEFAULT;
  } catch {
    return RIB_DEFAULT;
  }
}

function sized(canvas: HTMLCanvasElement | null, cssW: number, cssH: number, dpr: number) {
  if (!canvas) return;
  canvas.width = Math.max(1, Math.floor(cssW * dpr));
  canvas.height = Math.max(1, Math.floor(cssH * dpr));
  canvas.style.width = `${cssW}px`;
  canvas.style.height = `${cssH}px`;
}

export function WaterfallView({ height }: { height: number }) {
  const { actions, kind } = usePage();
  const display = useApp((s) => s.settings.display);
  const slotMs = useApp((s) => s.slotMs);
  const rxFreq = useApp((s) => s.settings.rx_freq);
  const txFreq = useApp((s) => s.settings.tx_freq);
  const followRx = useApp((s) => s.settings.qso.tx_freq_mode === "follow_rx");
  const onAir = useApp((s) => s.tx?.state === "tx" || s.rig?.tx === true);
  const [width, setWidth] = useState(0);
  const [pointer, setPointer] = useState<number | null>(null);
  const [ribFrac, setRibFrac] = useState(storedRibFrac);
  const box = useRef<HTMLDivElement>(null);
  const wfCanvas = useRef<HTMLCanvasElement>(null);
  const scaleCanvas = useRef<HTMLCanvasElement>(null);
  const topCanvas = useRef<HTMLCanvasElement>(null);
  const painter = useRef<WaterfallPainter | null>(null);

  const span = useMemo(() => shownSpan(display.wf_f_lo, display.wf_f_hi), [display.wf_f_lo, display.wf_f_hi]);
  const lowPower = display.low_power;
  const show3d = display.wf_3d && !lowPower && !kind.remote;
  const showSpectrum = display.wf_spectrum && !lowPower && !show3d;
  const dpr = Math.min(2, window.devicePixelRatio || 1);
  const topH = show3d ? Math.min(Math.max(60, height - 62), Math.max(60, Math.round(height * ribFrac))) : showSpectrum ? SPECTRUM_H : 0;
  const wfH = Math.max(MIN_WATERFALL_H, height - SCALE_H - topH);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWidth(Math.floor(el.clientWidth)));
    observer.observe(el);
    setWidth(Math.floor(el.clientWidth));
    return () => observer.disconnect();
  }, []);

  const paint: PaintSettings = useMemo(
    () => ({
      span,
      rowPx: display.wf_row_px,
      dpr,
      palette: display.wf_palette,
      auto: display.wf_auto,
      gain: display.wf_gain,
      contrast: display.wf_contrast,
      smooth: display.wf_smooth,
      slotLines: display.wf_slot_lines,
      slotMs,
      lightDraw: display.light_draw,
    }),
    [span, dpr, slotMs, display.wf_row_px, display.wf_palette, display.wf_auto, display.wf_gain, display.wf_contrast, display.wf_smooth, display.wf_slot_lines, display.light_draw],
  );

  // One painter per canvas; new rows go to it as they come.
  const drawTop = useRef<() => void>(() => undefined);
  useEffect(() => {
    const p = createWaterfallPainter(wfCanvas.current!, () => drawTop.current());
    painter.current = p;
    const unsubscribe = waterfallStore.subscribe((rows) => p.add(rows));
    return () => {
      unsubscribe();
      p.dispose();
    };
  }, []);

  // A new size or new drawing settings: the canvases are sized again and redrawn from the ring.
  const marks = useRef({ rx: rxFreq, tx: txFreq });
  marks.current = { rx: rxFreq, tx: txFreq };
  useEffect(() => {
    const p = painter.current;
    if (width === 0 || !p) return;
    sized(scaleCanvas.current, width, SCALE_H, dpr);
    sized(topCanvas.current, width, topH, dpr);
    const theme = themeColours();
    drawScale(scaleCanvas.current!.getContext("2d")!, span, dpr, theme);
    const top = topCanvas.current?.getContext("2d") ?? null;
    let lastScope = 0;
    let scopeTimer: ReturnType<typeof setTimeout> | null = null;
    const drawNow = () => {
      const ring = waterfallStore.history();
      if (!top) return;
      if (show3d) {
        lastScope = performance.now();
        draw3d(top, ring, span, p.level(), display.wf_palette, display.wf_smooth, marks.current, theme, dpr);
      } else if (ring.length > 0) {
        drawSpectrum(top, ring[ring.length - 1], span, p.level(), theme, dpr);
      }
    };
    // The 3-D view is redrawn at most every 110 ms; the spectrum with every batch.
    drawTop.current = () => {
      if (!show3d) return drawNow();
      const wait = SCOPE_MS - (performance.now() - lastScope);
      if (wait <= 0) drawNow();
      else scopeTimer ??= setTimeout(() => ((scopeTimer = null), drawNow()), wait);
    };
    p.rebuild(waterfallStore.history(), paint, width, wfH);
    drawNow();
    return () => {
      drawTop.current = () => undefined;
      if (scopeTimer !== null) clearTimeout(scopeTimer);
    };
  }, [width, wfH, topH, dpr, span, paint, show3d, display.wf_palette, display.wf_smooth]);

  useEffect(() => painter.current?.setOnAir(onAir), [onAir]);

  // The 3-D view carries the markers: it follows their moves.
  useEffect(() => drawTop.current(), [rxFreq, txFreq]);

  const freqOf = (e: MouseEvent | WheelEvent): number => {
    const rect = e.currentTarget.getBoundingClientRect();
    return freqAt(e.clientX - rect.left, rect.width, span);
  };

  const setOffsets = (e: MouseEvent, right: boolean) => {
    const hz = clickedOffset(freqOf(e));
    const set = clickTargets({ right, shift: e.shiftKey, ctrl: e.ctrlKey }, followRx);
    actions.changeSettings((d) => {
      if (set.rx) d.rx_freq = hz;
      if (set.tx) d.tx_freq = hz;
    });
  };

  const setSpan = (next: Span) =>
    actions.changeSettings((d) => {
      d.display.wf_f_lo = next.lo;
      d.display.wf_f_hi = next.hi;
    });

  const onWheel = (e: WheelEvent) => {
    if (e.deltaY === 0) return;
    if (e.shiftKey) setSpan(panSpan(span, Math.sign(e.deltaY)));
    else setSpan(zoomSpan(span, freqOf(e), Math.sign(e.deltaY)));
  };

  const saveRibFrac = (frac: number) => {
    setRibFrac(frac);
    try {
      window.localStorage.setItem(RIB_FRAC_KEY, frac.toFixed(3));
    } catch {
      // Storage refused: the share holds for this page.
    }
  };

  const ribDrag = (e: MouseEvent) => {
    const top = box.current!.getBoundingClientRect().top;
    const move = (m: globalThis.MouseEvent) => setRibFrac(Math.min(0.85, Math.max(0.2, (m.clientY - top) / height)));
    const up = (m: globalThis.MouseEvent) => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      saveRibFrac(Math.min(0.85, Math.max(0.2, (m.clientY - top) / height)));
    };
    e.preventDefault();
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  const marker = (f: number, tag: string, tone: "rx" | "tx") => (
    <div className={`wf-marker ${tone}`} style={{ left: xOf(f, width, span), width: Math.max(1, xOf(f + 50, width, span) - xOf(f, width, span)) }}>
      <span className="wf-tag">{tag}</span>
    </div>
  );
  const together = Math.abs(txFreq - rxFreq) < 1;

  return (
    <div className="waterfall" ref={box} style={{ height }} data-testid="waterfall">
      {topH > 0 && <canvas ref={topCanvas} className="wf-top" data-testid={show3d ? "wf-3d" : "wf-spectrum"} />}
      {show3d && (
        <div
          className="wf-rib-handle"
          style={{ top: topH - 3 }}
          title="Drag to share the panel; double-click to reset"
          onMouseDown={ribDrag}
          onDoubleClick={() => saveRibFrac(RIB_DEFAULT)}
        />
      )}
      {show3d && <span className="wf-3d-label">3D · last 18 s</span>}
      <canvas ref={scaleCanvas} className="wf-scale" />
      <div
        className="wf-window"
        data-testid="wf-window"
        style={{ height: wfH }}
        onMouseMove={(e) => setPointer(freqOf(e))}
        onMouseLeave={() => setPointer(null)}
        onClick={(e) => setOffsets(e, false)}
        onContextMenu={(e) => {
          e.preventDefault();
          setOffsets(e, true);
        }}
        onWheel={onWheel}
      >
        <canvas ref={wfCanvas} className="wf-canvas" />
      </div>
      <div className="wf-overlay" style={{ top: topH, height: SCALE_H + wfH }}>
        {together ? marker(rxFreq, `RX/TX ${rxFreq}`, "rx") : (
          <>
            {marker(rxFreq, `RX ${rxFreq}`, "rx")}
            {marker(txFreq, `TX ${txFreq}`, "tx")}
          </>
        )}
        {pointer !== null && (
          <>
            <div className="wf-pointer" style={{ left: xOf(pointer, width, span) }} />
            <span className="wf-pointer-hz">{Math.round(pointer)} Hz</span>
          </>
        )}
        {display.wf_labels && !lowPower && <DecodeFlags span={span} width={width} />}
      </div>
      <div className="wf-tools">
        <span className="wf-hint">
          <svg width="9" height="11" viewBox="0 0 9 11" aria-hidden="true">
            <path d="M0 0 L0 9 L2.5 7 L4.5 11 L6 10.3 L4 6.5 L7.5 6.5 Z" fill="currentColor" />
          </svg>{" "}
          click: RX · shift-click: TX · right-click: TX · wheel: zoom
        </span>
        <button
          type="button"
          aria-pressed={display.wf_3d}
          disabled={lowPower || kind.remote}
          title={kind.remote ? "3D view is not used on the remote screen" : undefined}
          onClick={() => actions.changeSettings((d) => void (d.display.wf_3d = !d.display.wf_3d))}>
          3D
        </button>
        <button type="button" title="Zoom in" onClick={() => setSpan(scaleSpan(span, 1 / 1.3))}>
          +
        </button>
        <button type="button" title="Zoom out" onClick={() => setSpan(scaleSpan(span, 1.3))}>
          −
        </button>
        <button type="button" title="Full range" onClick={() => setSpan({ lo: 100, hi: 3100 })}>
          Full
        </button>
        <button type="button" aria-pressed={display.wf_auto} title="Automatic level" onClick={() => actions.changeSettings((d) => void (d.display.wf_auto = !d.display.wf_auto))}>
          Auto
        </button>
      </div>
    </div>
  );
}
