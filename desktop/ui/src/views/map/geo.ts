// The earth's geometry the maps and the call search share: where the sun stands overhead, the
// night side's edge on a flat map, and great circles cut where they leave the map's edge.

const RAD = Math.PI / 180;
const mod = (x: number, m: number) => ((x % m) + m) % m;

export interface LatLon {
  lat: number;
  lon: number;
}

/** The point with the sun in its zenith at `ms` (the usual low-precision solar position). */
export function subsolarPoint(ms: number): LatLon {
  const n = ms / 86_400_000 - 10957.5;
  const L = mod(280.46 + 0.9856474 * n, 360);
  const g = mod(357.528 + 0.9856003 * n, 360) * RAD;
  const lambda = (L + 1.915 * Math.sin(g) + 0.02 * Math.sin(2 * g)) * RAD;
  const eps = (23.439 - 0.0000004 * n) * RAD;
  const dec = Math.asin(Math.sin(eps) * Math.sin(lambda));
  const ra = Math.atan2(Math.cos(eps) * Math.sin(lambda), Math.cos(lambda)) / RAD;
  const theta = mod(280.46061837 + 360.98564736629 * n, 360);
  return { lat: dec / RAD, lon: mod(ra - theta + 540, 360) - 180 };
}

/** Angular distance between two points, in radians. */
export function angularDistance(a: LatLon, b: LatLon): number {
  const dLat = (b.lat - a.lat) * RAD;
  const dLon = (b.lon - a.lon) * RAD;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * RAD) * Math.cos(b.lat * RAD) * Math.sin(dLon / 2) ** 2;
  return 2 * Math.asin(Math.min(1, Math.sqrt(h)));
}

/** The sun's elevation at the place, in degrees. */
export function sunElevation(place: LatLon, ms: number): number {
  return 90 - angularDistance(place, subsolarPoint(ms)) / RAD;
}

export type DayPhase = "daylight" | "twilight (grey line)" | "dusk or dawn" | "night";

export function dayPhase(elevation: number): DayPhase {
  if (elevation > 0) return "daylight";
  if (elevation > -6) return "twilight (grey line)";
  if (elevation > -18) return "dusk or dawn";
  return "night";
}

/** The night side's edge for 121 longitudes -180..180, and the night polygon closed through the
 *  dark pole. At an equinox the edge runs along the meridians a quarter turn from the sun. */
export function nightBoundary(sun: LatLon): { line: [number, number][]; polygon: [number, number][] } {
  const dec = sun.lat * RAD;
  const line: [number, number][] = [];
  for (let i = 0; i <= 120; i++) {
    const lon = -180 + i * 3;
    const c = Math.cos((lon - sun.lon) * RAD);
    const lat = Math.abs(dec) < 0.0001 ? (c > 0 ? -89.9 : 89.9) : Math.atan(-c / Math.tan(dec)) / RAD;
    line.push([lat, lon]);
  }
  const pole = dec >= 0 ? -90 : 90;
  return { line, polygon: [...line, [pole, 180], [pole, -180]] };
}

function unit(p: LatLon): [number, number, number] {
  const la = p.lat * RAD;
  const lo = p.lon * RAD;
  return [Math.cos(la) * Math.cos(lo), Math.cos(la) * Math.sin(lo), Math.sin(la)];
}

/** The great circle from a to b in 48 steps, as pieces that never cross the map's middle: a jump
 *  of more than 180° of longitude starts a new piece. */
export function greatCirclePieces(a: LatLon, b: LatLon, steps = 48): [number, number][][] {
  const d = angularDistance(a, b);
  if (d === 0) return [[[a.lat, a.lon]]];
  const [ua, ub] = [unit(a), unit(b)];
  const pieces: [number, number][][] = [[]];
  let last: number | null = null;
  for (let i = 0; i <= steps; i++) {
    const f = i / steps;
    const A = Math.sin((1 - f) * d) / Math.sin(d);
    const B = Math.sin(f * d) / Math.sin(d);
    const x = A * ua[0] + B * ub[0];
    const y = A * ua[1] + B * ub[1];
    const z = A * ua[2] + B * ub[2];
    const lat = Math.atan2(z, Math.hypot(x, y)) / RAD;
    const lon = Math.atan2(y, x) / RAD;
    if (last !== null && Math.abs(lon - last) > 180) pieces.push([]);
    pieces[pieces.length - 1].push([lat, lon]);
    last = lon;
  }
  return pieces;
}
