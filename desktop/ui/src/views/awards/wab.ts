// Worked All Britain squares: a position in WGS84 taken to the Ordnance Survey's National Grid
// (a Helmert shift to OSGB36 on the Airy ellipsoid, then its transverse Mercator) and named by
// its 100 km letters and 10 km digits, as the Ordnance Survey publishes the conversion.

const RAD = Math.PI / 180;
const GRS80 = { a: 6378137, b: 6356752.3141 };
const AIRY = { a: 6377563.396, b: 6356256.909 };
const ARC_SECOND = RAD / 3600;
const HELMERT = { tx: -446.448, ty: 125.157, tz: -542.06, rx: -0.1502 * ARC_SECOND, ry: -0.247 * ARC_SECOND, rz: -0.8421 * ARC_SECOND, s: 20.4894e-6 };
const F0 = 0.9996012717;
const PHI0 = 49 * RAD;
const LAMBDA0 = -2 * RAD;
const E0 = 400000;
const N0 = -100000;

function toCartesian(lat: number, lon: number, { a, b }: typeof GRS80) {
  const e2 = 1 - (b * b) / (a * a);
  const sinPhi = Math.sin(lat);
  const nu = a / Math.sqrt(1 - e2 * sinPhi * sinPhi);
  return { x: nu * Math.cos(lat) * Math.cos(lon), y: nu * Math.cos(lat) * Math.sin(lon), z: (1 - e2) * nu * sinPhi };
}

function helmert({ x, y, z }: { x: number; y: number; z: number }) {
  const { tx, ty, tz, rx, ry, rz, s } = HELMERT;
  const s1 = 1 + s;
  return { x: tx + x * s1 - y * rz + z * ry, y: ty + x * rz + y * s1 - z * rx, z: tz - x * ry + y * rx + z * s1 };
}

// Bowring's closed formula.
function toLatLon({ x, y, z }: { x: number; y: number; z: number }, { a, b }: typeof AIRY) {
  const e2 = 1 - (b * b) / (a * a);
  const eps2 = e2 / (1 - e2);
  const p = Math.hypot(x, y);
  const r = Math.hypot(p, z);
  const tanBeta = ((b * z) / (a * p)) * (1 + (eps2 * b) / r);
  const sinBeta = tanBeta / Math.sqrt(1 + tanBeta * tanBeta);
  const cosBeta = sinBeta / tanBeta;
  const lat = Math.atan2(z + eps2 * b * sinBeta ** 3, p - e2 * a * cosBeta ** 3);
  return { lat, lon: Math.atan2(y, x) };
}

/** Easting and northing on the National Grid of an OSGB36 position in radians. */
export function nationalGrid(lat: number, lon: number): { e: number; n: number } {
  const { a, b } = AIRY;
  const e2 = 1 - (b * b) / (a * a);
  const n = (a - b) / (a + b);
  const sin = Math.sin(lat);
  const cos = Math.cos(lat);
  const tan2 = Math.tan(lat) ** 2;
  const nu = (a * F0) / Math.sqrt(1 - e2 * sin * sin);
  const rho = (a * F0 * (1 - e2)) / (1 - e2 * sin * sin) ** 1.5;
  const eta2 = nu / rho - 1;
  const dp = lat - PHI0;
  const sp = lat + PHI0;
  const m =
    b *
    F0 *
    ((1 + n + 1.25 * n ** 2 + 1.25 * n ** 3) * dp -
      (3 * n + 3 * n ** 2 + (21 / 8) * n ** 3) * Math.sin(dp) * Math.cos(sp) +
      ((15 / 8) * n ** 2 + (15 / 8) * n ** 3) * Math.sin(2 * dp) * Math.cos(2 * sp) -
      (35 / 24) * n ** 3 * Math.sin(3 * dp) * Math.cos(3 * sp));
  const i = m + N0;
  const ii = (nu / 2) * sin * cos;
  const iii = (nu / 24) * sin * cos ** 3 * (5 - tan2 + 9 * eta2);
  const iiia = (nu / 720) * sin * cos ** 5 * (61 - 58 * tan2 + tan2 ** 2);
  const iv = nu * cos;
  const v = (nu / 6) * cos ** 3 * (nu / rho - tan2);
  const vi = (nu / 120) * cos ** 5 * (5 - 18 * tan2 + tan2 ** 2 + 14 * eta2 - 58 * tan2 * eta2);
  const dl = lon - LAMBDA0;
  return { n: i + ii * dl ** 2 + iii * dl ** 4 + iiia * dl ** 6, e: E0 + iv * dl + v * dl ** 3 + vi * dl ** 5 };
}

const letter = (index: number) => String.fromCharCode(65 + (index > 7 ? index + 1 : index));

/** The 10 km square (such as SU41) of a WGS84 position in degrees, or null outside the grid. */
export function wabSquare(latDeg: number, lonDeg: number): string | null {
  const osgb = toLatLon(helmert(toCartesian(latDeg * RAD, lonDeg * RAD, GRS80)), AIRY);
  const { e: easting, n: northing } = nationalGrid(osgb.lat, osgb.lon);
  const e = Math.floor(easting / 100000);
  const n = Math.floor(northing / 100000);
  if (!(e >= 0 && e <= 6 && n >= 0 && n <= 12)) return null;
  const first = 19 - n - ((19 - n) % 5) + Math.floor((e + 10) / 5);
  const second = (((19 - n) * 5) % 25) + (e % 5);
  return `${letter(first)}${letter(second)}${Math.floor((easting % 100000) / 10000)}${Math.floor((northing % 100000) / 10000)}`;
}
