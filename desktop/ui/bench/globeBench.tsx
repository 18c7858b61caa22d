// The page side of the globe bench: the maps' own globe, turning, with a scene of 600 points and
// 60 lines; each frame's drawing is timed by wrapping the page's animation-frame callbacks.

import { createRoot } from "react-dom/client";
import { Globe } from "../src/views/map/Globe";
import type { Scene, ScenePoint } from "../src/views/map/scene";
import "../src/views/map/map.css";

export interface GlobeBenchResult {
  points: number;
  lines: number;
  frames: number;
  frameMs: { median: number; p99: number; worst: number };
}

declare global {
  interface Window {
    __globeBench?: GlobeBenchResult;
  }
}

const params = new URLSearchParams(location.search);
const POINTS = Number(params.get("points") ?? 600);
const LINES = Number(params.get("lines") ?? 60);
const FRAMES = Number(params.get("frames") ?? 600);

// Spread over the whole earth, the same every run.
function scene(): Scene {
  const me = { lat: 51.5, lon: -0.1 };
  const points: ScenePoint[] = [{ ...me, col: "#2dd4bf", r: 7, kind: "me", tip: "You" }];
  for (let i = 0; i < POINTS; i++) {
    const lat = Math.asin(2 * ((i * 0.618034) % 1) - 1) * (180 / Math.PI);
    const lon = ((i * 137.508) % 360) - 180;
    points.push({ lat, lon, col: i % 3 ? "#3ddc84" : "#f472b6", r: i % 5 ? 4.5 : 6, kind: "station", tip: `S${i}`, call: `S${i}` });
  }
  const lines = points.slice(1, LINES + 1).map((p, i) => ({ a: me, b: p, col: p.col, w: 1.1, op: 0.5, dash: i % 2 === 0 }));
  return { me, points, lines };
}

const times: number[] = [];
const pageFrame = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (callback) =>
  pageFrame((t) => {
    const start = performance.now();
    callback(t);
    if (times.length < FRAMES) times.push(performance.now() - start);
    else if (!window.__globeBench) finish();
  });

function finish() {
  // The first frames load the outlines; they are the page's start, not the globe's drawing.
  const sorted = times.slice(10).sort((a, b) => a - b);
  const at = (p: number) => Math.round(sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] * 100) / 100;
  window.__globeBench = { points: POINTS, lines: LINES, frames: sorted.length, frameMs: { median: at(0.5), p99: at(0.99), worst: at(1) } };
}

localStorage.setItem("qv.globeSpin", "1");
createRoot(document.getElementById("globe")!).render(
  <Globe scene={scene()} terminator fit={null} focus={null} onSelect={() => undefined} onCall={() => undefined} />,
);
