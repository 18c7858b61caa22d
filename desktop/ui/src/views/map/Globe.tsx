// The globe: an orthographic earth on a canvas that the operator turns by dragging. The base
// (stars, sea, grid, land, night side) is drawn off screen and only again when it changes; each
// frame draws the scene over it.
import { geoCircle, geoGraticule10, geoOrthographic, geoPath } from "d3-geo";
import type { Feature } from "geojson";
import { useEffect, useRef, useState } from "react";
import { sphereOutlines } from "../propagation/outlines";
import { subsolarPoint, type LatLon } from "./geo";
import { ease, fitView, onNearSide, shortestTurn } from "./globeMath";
import type { RendererProps } from "./renderer";
import type { ScenePoint } from "./scene";

const SPIN_KEY = "qv.globeSpin";
const MOVE_MS = 900;

interface View {
  lon: number;
  lat: number;
  zoom: number;
  speed: [number, number];
  move: { from: View; to: { lon: number; lat: number; zoom: number }; start: number } | null;
}

interface Hit {
  x: number;
  y: number;
  r: number;
  p: ScenePoint;
}

const readSpin = () => {
  try {
    return localStorage.getItem(SPIN_KEY) === "1";
  } catch {
    return false;
  }
};

export function Globe(props: RendererProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const [spin, setSpin] = useState(readSpin);
  const state = useRef({ props, spin, land: { coarse: null as Feature[] | null, fine: null as Feature[] | null }, hits: [] as Hit[] });
  state.current.props = props;
  state.current.spin = spin;
  const me = props.scene.me;
  const view = useRef<View>({ lon: me?.lon ?? 10, lat: me?.lat ?? 30, zoom: 1, speed: [0, 0], move: null });

  const moveTo = (to: { lon: number; lat: number; zoom?: number }) => {
    const v = view.current;
    v.move = { from: { ...v, move: null }, to: { lon: to.lon, lat: to.lat, zoom: to.zoom ?? v.zoom }, start: performance.now() };
  };

  useEffect(() => {
    let alive = true;
    void sphereOutlines("110m").then((f) => alive && (state.current.land.coarse = f));
    void sphereOutlines("50m").then((f) => alive && (state.current.land.fine = f));
    const c = canvas.current!;
    const ctx = c.getContext("2d")!;
    const base = document.createElement("canvas");
    const baseCtx = base.getContext("2d")!;
    let baseKey = "";
    let frame = 0;
    let still = 0;
    let drag: { x: number; y: number; t: number; moved: number } | null = null;

    const size = () => {
      const ratio = Math.min(2, window.devicePixelRatio || 1);
      const w = c.clientWidth;
      const h = c.clientHeight;
      if (c.width !== Math.round(w * ratio) || c.height !== Math.round(h * ratio)) {
        c.width = base.width = Math.round(w * ratio);
        c.height = base.height = Math.round(h * ratio);
      }
      return { w, h, ratio };
    };

    const projection = (w: number, h: number) => {
      const v = view.current;
      const radius = (Math.min(w, h) / 2) * 0.86 * v.zoom;
      return geoOrthographic().translate([w / 2, h / 2]).scale(radius).rotate([-v.lon, -v.lat]).clipAngle(90);
    };

    const drawBase = (w: number, h: number, ratio: number, moving: boolean) => {
      const v = view.current;
      const land = (!moving && state.current.land.fine) || state.current.land.coarse;
      const key = [v.lon.toFixed(2), v.lat.toFixed(2), v.zoom.toFixed(3), w, h, land === state.current.land.fine, Math.floor(Date.now() / 60000), state.current.props.terminator, document.documentElement.dataset.theme].join("|");
      if (key === baseKey) return;
      baseKey = key;
      const g = baseCtx;
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.clearRect(0, 0, w, h);
      for (let i = 0; i < 140; i++) {
        const fx = (Math.sin(91.7 * i) * 0.5 + 0.5) % 1;
        const fy = (Math.sin(47.3 * i + 2) * 0.5 + 0.5) % 1;
        g.fillStyle = `rgba(190,235,255,${0.15 + ((37 * i) % 10) / 30})`;
        g.fillRect(fx * w, fy * h, 1.2, 1.2);
      }
      const proj = projection(w, h);
      const path = geoPath(proj, g);
      const radius = proj.scale();
      const glow = g.createRadialGradient(w / 2, h / 2, radius * 0.98, w / 2, h / 2, radius * 1.22);
      glow.addColorStop(0, "rgba(45,212,191,0.35)");
      glow.addColorStop(1, "rgba(45,212,191,0)");
      g.fillStyle = glow;
      g.fillRect(0, 0, w, h);
      g.beginPath();
      path({ type: "Sphere" });
      g.fillStyle = "#040a12";
      g.fill();
      g.beginPath();
      path(geoGraticule10());
      g.strokeStyle = "rgba(45,212,191,0.13)";
      g.lineWidth = 1;
      g.stroke();
      if (land) {
        g.beginPath();
        path({ type: "FeatureCollection", features: land });
        g.fillStyle = "#0a1c2c";
        g.fill();
        g.strokeStyle = "rgba(45,212,191,0.5)";
        g.lineWidth = 0.6;
        g.stroke();
      }
      if (state.current.props.terminator) {
        const sun = subsolarPoint(Date.now());
        g.beginPath();
        path(geoCircle().center([sun.lon + 180, -sun.lat]).radius(90)());
        g.fillStyle = "rgba(0,0,0,0.38)";
        g.fill();
        g.strokeStyle = "rgba(139,92,246,0.6)";
        g.lineWidth = 1;
        g.stroke();
      }
      g.beginPath();
      path({ type: "Sphere" });
      g.shadowColor = "rgba(45,212,191,0.55)";
      g.shadowBlur = 14;
      g.strokeStyle = "rgba(45,212,191,0.55)";
      g.lineWidth = 1.2;
      g.stroke();
      g.shadowBlur = 0;
    };

    const drawOverlay = (w: number, h: number, ratio: number, now: number) => {
      const { scene } = state.current.props;
      const v = view.current;
      const proj = projection(w, h);
      const path = geoPath(proj, ctx);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, c.width, c.height);
      ctx.drawImage(base, 0, 0);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      for (const l of scene.lines) {
        ctx.beginPath();
        path({ type: "LineString", coordinates: [[l.a.lon, l.a.lat], [l.b.lon, l.b.lat]] });
        ctx.strokeStyle = l.col;
        ctx.globalAlpha = l.op;
        ctx.lineWidth = l.w;
        ctx.setLineDash(l.dash ? [4, 4] : []);
        ctx.stroke();
      }
      ctx.setLineDash([]);
      const hits: Hit[] = [];
      const centre = { lat: v.lat, lon: v.lon };
      for (const p of scene.points) {
        if (!onNearSide(centre, p)) continue;
        const xy = proj([p.lon, p.lat]);
        if (!xy) continue;
        const r = Math.max(2.5, p.r * (0.75 + 0.25 * Math.min(2, v.zoom)));
        ctx.globalAlpha = p.faint ? 0.4 : 0.9;
        ctx.shadowColor = p.col;
        ctx.shadowBlur = 10;
        ctx.beginPath();
        ctx.arc(xy[0], xy[1], r, 0, 2 * Math.PI);
        ctx.fillStyle = p.col;
        ctx.fill();
        ctx.shadowBlur = 0;
        if (p.kind === "me" || p.kind === "cur" || p.sel) {
          const pulse = p.sel ? (Math.sin(now / 260) + 1) / 2 : 0;
          ctx.globalAlpha = 1 - pulse / 2;
          ctx.beginPath();
          ctx.arc(xy[0], xy[1], r + 1.5 + 5 * pulse, 0, 2 * Math.PI);
          ctx.strokeStyle = "#ffffff";
          ctx.lineWidth = p.sel ? 2 : 1.6;
          ctx.stroke();
        }
        hits.push({ x: xy[0], y: xy[1], r: r + 5, p });
      }
      ctx.globalAlpha = 1;
      state.current.hits = hits;
    };

    let lastKey = "";
    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      const v = view.current;
      let moved = false;
      if (v.move) {
        const t = Math.min(1, (now - v.move.start) / MOVE_MS);
        const e = ease(t);
        const { from, to } = v.move;
        v.lon = from.lon + shortestTurn(from.lon, to.lon) * e;
        v.lat = from.lat + (to.lat - from.lat) * e;
        v.zoom = from.zoom + (to.zoom - from.zoom) * e;
        if (t >= 1) v.move = null;
        moved = true;
      } else if (!drag && (Math.abs(v.speed[0]) > 0.01 || Math.abs(v.speed[1]) > 0.01)) {
        v.lon += v.speed[0];
        v.lat = Math.max(-85, Math.min(85, v.lat + v.speed[1]));
        v.speed = [v.speed[0] * 0.93, v.speed[1] * 0.93];
        moved = true;
      } else if (state.current.spin && !drag) {
        v.lon += 0.12;
        moved = true;
      }
      const { w, h, ratio } = size();
      const { scene, terminator } = state.current.props;
      const key = [v.lon, v.lat, v.zoom, scene.points.length, scene.lines.length, w, h, !!state.current.land.coarse, !!state.current.land.fine, terminator].join("|");
      still = moved || drag ? 0 : still + 1;
      const pulsing = scene.points.some((p) => p.sel);
      if (!moved && !pulsing && key === lastKey && still !== 8 && still !== 9) return;
      lastKey = key;
      drawBase(w, h, ratio, still < 8);
      drawOverlay(w, h, ratio, now);
    };
    frame = requestAnimationFrame(tick);

    const nearest = (e: PointerEvent | MouseEvent): Hit | null => {
      const rect = c.getBoundingClientRect();
      const x = e.clientX - rect.left;
      const y = e.clientY - rect.top;
      let best: Hit | null = null;
      let bestD = Infinity;
      for (const h of state.current.hits) {
        const d = Math.hypot(h.x - x, h.y - y);
        if (d <= h.r && d < bestD) {
          best = h;
          bestD = d;
        }
      }
      return best;
    };
    const down = (e: PointerEvent) => {
      view.current.move = null;
      view.current.speed = [0, 0];
      drag = { x: e.clientX, y: e.clientY, t: performance.now(), moved: 0 };
      c.setPointerCapture(e.pointerId);
    };
    const move = (e: PointerEvent) => {
      if (drag) {
        const dx = e.clientX - drag.x;
        const dy = e.clientY - drag.y;
        drag.moved += Math.hypot(dx, dy);
        drag.x = e.clientX;
        drag.y = e.clientY;
        const v = view.current;
        const radius = (Math.min(c.clientWidth, c.clientHeight) / 2) * 0.86 * v.zoom;
        const step: [number, number] = [(-dx * (180 / Math.PI)) / radius, (dy * (180 / Math.PI)) / radius];
        v.lon += step[0];
        v.lat = Math.max(-85, Math.min(85, v.lat + step[1]));
        v.speed = [step[0] * 0.6, step[1] * 0.6];
        return;
      }
      const hit = nearest(e);
      c.style.cursor = hit ? "pointer" : "grab";
      if (tip.current) {
        tip.current.hidden = !hit;
        if (hit) {
          const rect = c.getBoundingClientRect();
          tip.current.textContent = hit.p.tip;
          tip.current.style.left = `${e.clientX - rect.left + 12}px`;
          tip.current.style.top = `${e.clientY - rect.top - 28}px`;
        }
      }
    };
    const up = (e: PointerEvent) => {
      if (drag && drag.moved < 4 && performance.now() - drag.t < 400) {
        view.current.speed = [0, 0];
        const hit = nearest(e);
        if (hit?.p.call) state.current.props.onSelect(hit.p.call, hit.p.freq);
      }
      drag = null;
    };
    const dbl = (e: MouseEvent) => {
      const hit = nearest(e);
      if (hit?.p.call) state.current.props.onCall(hit.p.call, hit.p.grid ?? null, hit.p.slotMs);
    };
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      const v = view.current;
      v.zoom = Math.max(0.8, Math.min(8, v.zoom * Math.exp(-0.0015 * e.deltaY)));
    };
    c.addEventListener("pointerdown", down);
    c.addEventListener("pointermove", move);
    c.addEventListener("pointerup", up);
    c.addEventListener("dblclick", dbl);
    c.addEventListener("wheel", wheel, { passive: false });
    return () => {
      alive = false;
      cancelAnimationFrame(frame);
      c.removeEventListener("pointerdown", down);
      c.removeEventListener("pointermove", move);
      c.removeEventListener("pointerup", up);
      c.removeEventListener("dblclick", dbl);
      c.removeEventListener("wheel", wheel);
    };
  }, []);

  const fitKey = props.fit?.key;
  useEffect(() => {
    const fit = props.fit;
    if (!fit) return;
    if (fit.home) {
      const own = props.scene.me;
      if (own) moveTo({ lon: own.lon, lat: own.lat, zoom: 1 });
      return;
    }
    const target = fitView(fit.points);
    if (target) moveTo({ lon: target.centre.lon, lat: target.centre.lat, zoom: target.zoom });
  }, [fitKey]); // eslint-disable-line react-hooks/exhaustive-deps

  const focusKey = props.focus?.key;
  useEffect(() => {
    if (props.focus) moveTo({ lon: props.focus.pos.lon, lat: props.focus.pos.lat });
  }, [focusKey]); // eslint-disable-line react-hooks/exhaustive-deps

  const zoomBy = (f: number) => {
    const v = view.current;
    v.zoom = Math.max(0.8, Math.min(8, v.zoom * f));
  };
  const toggleSpin = () => {
    setSpin((on) => {
      try {
        localStorage.setItem(SPIN_KEY, on ? "0" : "1");
      } catch {
        // The choice lasts for this run only.
      }
      return !on;
    });
  };
  const home = (): LatLon => props.scene.me ?? { lat: 30, lon: 10 };

  return (
    <div className="map-globe">
      <canvas ref={canvas} aria-label="Globe" />
      <div ref={tip} className="map-globe-tip" hidden />
      <div className="map-globe-buttons">
        <button type="button" title="Zoom in" onClick={() => zoomBy(1.4)}>
          +
        </button>
        <button type="button" title="Zoom out" onClick={() => zoomBy(1 / 1.4)}>
          −
        </button>
        <button type="button" title="Turn to your location" onClick={() => moveTo({ ...home(), zoom: 1 })}>
          ⌖
        </button>
        <button type="button" title={spin ? "Stop turning" : "Turn slowly"} onClick={toggleSpin}>
          {spin ? "■" : "↻"}
        </button>
      </div>
      <small className="map-globe-hint">Drag to turn · scroll to zoom · click a station · double-click to call</small>
    </div>
  );
}
