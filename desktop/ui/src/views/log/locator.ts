// Maidenhead locators: their centres, the distance and the bearing between two, and distances as
// the display units write them.

const MEMO_LIMIT = 20_000;
const centres = new Map<string, readonly [number, number] | null>();

/** [latitude, longitude] of the centre of a 4- or 6-character locator, or null. */
export function gridToLatLon(grid: string): readonly [number, number] | null {
  let centre = centres.get(grid);
  if (centre === undefined) {
    // The roster and the lists ask for the same squares again and again.
    if (centres.size >= MEMO_LIMIT) centres.clear();
    centres.set(grid, (centre = centreOf(grid)));
  }
  return centre;
}

function centreOf(grid: string): [number, number] | null {
  const l = grid.trim().toUpperCase();
  if (!/^[A-R]{2}[0-9]{2}([A-X]{2})?$/.test(l)) return null;
  const A = 65;
  let lon = (l.charCodeAt(0) - A) * 20 - 180 + Number(l[2]) * 2;
  let lat = (l.charCodeAt(1) - A) * 10 - 90 + Number(l[3]);
  if (l.length === 6) {
    lon += (l.charCodeAt(4) - A) * (2 / 24) + 1 / 24;
    lat += (l.charCodeAt(5) - A) * (1 / 24) + 1 / 48;
  } else {
    lon += 1;
    lat += 0.5;
  }
  return [lat, lon];
}

const RAD = Math.PI / 180;

/** Great-circle distance in whole km between the centres of two locators, or null. */
export function gridDistanceKm(a: string, b: string): number | null {
  const p = gridToLatLon(a);
  const q = gridToLatLon(b);
  if (!p || !q) return null;
  const dLat = (q[0] - p[0]) * RAD;
  const dLon = (q[1] - p[1]) * RAD;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(p[0] * RAD) * Math.cos(q[0] * RAD) * Math.sin(dLon / 2) ** 2;
  return Math.round(2 * 6371 * Math.asin(Math.min(1, Math.sqrt(h))));
}

/** Initial great-circle bearing from the first locator to the second, whole degrees 0-359, or null. */
export function gridBearing(from: string, to: string): number | null {
  const p = gridToLatLon(from);
  const q = gridToLatLon(to);
  if (!p || !q) return null;
  const [f1, f2] = [p[0] * RAD, q[0] * RAD];
  const dl = (q[1] - p[1]) * RAD;
  const y = Math.sin(dl) * Math.cos(f2);
  const x = Math.cos(f1) * Math.sin(f2) - Math.sin(f1) * Math.cos(f2) * Math.cos(dl);
  const deg = Math.round(((Math.atan2(y, x) / RAD) % 360 + 360) % 360);
  return deg === 360 ? 0 : deg;
}

/** "1,234 km" or, with units "mi", the distance in miles. */
export function formatDistance(km: number, units: string): string {
  const miles = units === "mi";
  return `${Math.round(miles ? km / 1.609344 : km).toLocaleString()} ${miles ? "mi" : "km"}`;
}
