// The contest map's geometry: an equirectangular world 360 by 140 units (latitude 82 to -58),
// great-circle paths split where they cross longitude 180, and a view that never leaves it.

export const MAP_W = 360;
export const MAP_H = 140;
export const BAND_COLOURS = ["#2dd4bf", "#f59e0b", "#a78bfa", "#f472b6", "#60a5fa", "#84cc16", "#fb7185", "#22d3ee"];

export const project = (lat: number, lon: number): [number, number] => [lon + 180, 82 - lat];

const RAD = Math.PI / 180;

/** Points of the great circle from a to b in `steps` steps, as pieces that never cross longitude 180. */
export function greatCircle(a: readonly [number, number], b: readonly [number, number], steps: number): [number, number][][] {
  const v = ([lat, lon]: readonly [number, number]) => [Math.cos(lat * RAD) * Math.cos(lon * RAD), Math.cos(lat * RAD) * Math.sin(lon * RAD), Math.sin(lat * RAD)];
  const p = v(a);
  const q = v(b);
  const d = Math.acos(Math.min(1, Math.max(-1, p[0] * q[0] + p[1] * q[1] + p[2] * q[2])));
  const pieces: [number, number][][] = [[]];
  let prevLon: number | null = null;
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const [s1, s2] = d < 1e-9 ? [1 - t, t] : [Math.sin((1 - t) * d) / Math.sin(d), Math.sin(t * d) / Math.sin(d)];
    const x = s1 * p[0] + s2 * q[0];
    const y = s1 * p[1] + s2 * q[1];
    const z = s1 * p[2] + s2 * q[2];
    const lat = Math.atan2(z, Math.hypot(x, y)) / RAD;
    const lon = Math.atan2(y, x) / RAD;
    if (prevLon !== null && Math.abs(lon - prevLon) > 180) pieces.push([]);
    pieces[pieces.length - 1].push([lat, lon]);
    prevLon = lon;
  }
  return pieces.filter((piece) => piece.length > 1);
}

export interface MapView {
  x: number;
  y: number;
  zoom: number;
}

export const WHOLE_WORLD: MapView = { x: 0, y: 0, zoom: 1 };

/** The view kept inside the world, its zoom between 1 and 12. */
export function clampView(v: MapView): MapView {
  const zoom = Math.min(12, Math.max(1, v.zoom));
  const w = MAP_W / zoom;
  const h = MAP_H / zoom;
  return { zoom, x: Math.min(MAP_W - w, Math.max(0, v.x)), y: Math.min(MAP_H - h, Math.max(0, v.y)) };
}

/** Zoomed by `factor` around the map point (px, py). */
export function zoomAround(v: MapView, factor: number, px: number, py: number): MapView {
  const zoom = Math.min(12, Math.max(1, v.zoom * factor));
  const k = v.zoom / zoom;
  return clampView({ zoom, x: px - (px - v.x) * k, y: py - (py - v.y) * k });
}
