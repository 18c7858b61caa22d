// The globe's camera: where a fit turns it and how far it zooms, and the ease of its moves.
import { angularDistance, type LatLon } from "./geo";

const RAD = Math.PI / 180;

/** Ease in and out over t in 0..1. */
export const ease = (t: number) => (t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) ** 2 / 2);

/** The points' mean direction and the zoom that shows them all. */
export function fitView(points: readonly LatLon[]): { centre: LatLon; zoom: number } | null {
  if (points.length === 0) return null;
  let x = 0;
  let y = 0;
  let z = 0;
  for (const p of points) {
    x += Math.cos(p.lat * RAD) * Math.cos(p.lon * RAD);
    y += Math.cos(p.lat * RAD) * Math.sin(p.lon * RAD);
    z += Math.sin(p.lat * RAD);
  }
  const n = Math.hypot(x, y, z) || 1;
  const centre = { lat: Math.asin(z / n) / RAD, lon: Math.atan2(y, x) / RAD };
  const d = Math.max(...points.map((p) => angularDistance(centre, p)));
  if (d < 0.02) return { centre, zoom: 3 };
  const zoom = 0.78 / (0.86 * Math.sin(Math.min(d + 0.12, Math.PI / 2)));
  return { centre, zoom: Math.min(5, Math.max(1, zoom)) };
}

/** Whether a point lies on the half of the globe facing the viewer. */
export const onNearSide = (centre: LatLon, p: LatLon) => angularDistance(centre, p) <= Math.PI / 2 - 0.02;

/** The longitude step from a to b the short way round. */
export const shortestTurn = (from: number, to: number) => ((((to - from) % 360) + 540) % 360) - 180;
