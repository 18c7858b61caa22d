// The reliability overlay: a 240 x 120 RGBA image over the whole globe (latitude 90 at the top,
// longitude -180 at the left, 1.5 degrees a pixel), each pixel the inverse-distance-cubed mean of
// the points' reliability, coloured by the ramp and blurred twice with a five-pixel box.

export interface RelPoint {
  lat: number;
  lon: number;
  rel: number;
}

export const OVERLAY_W = 240;
export const OVERLAY_H = 120;

/** [value, red, green, blue], the stops of the colour ramp. */
export const RAMP: readonly (readonly [number, number, number, number])[] = [
  [0, 58, 63, 82],
  [0.1, 224, 69, 95],
  [0.25, 245, 167, 66],
  [0.45, 245, 224, 66],
  [0.65, 142, 224, 106],
  [0.85, 61, 220, 132],
  [1, 61, 220, 132],
];

/** The ramp's colour at a value; halves round upwards, above 1 the last colour. */
export function rampColour(value: number): [number, number, number] {
  for (let i = 1; i < RAMP.length; i++) {
    const [v1, r1, g1, b1] = RAMP[i];
    if (v1 >= value) {
      const [v0, r0, g0, b0] = RAMP[i - 1];
      const t = v1 === v0 ? 0 : Math.max(0, (value - v0) / (v1 - v0));
      return [Math.floor(r0 + (r1 - r0) * t + 0.5), Math.floor(g0 + (g1 - g0) * t + 0.5), Math.floor(b0 + (b1 - b0) * t + 0.5)];
    }
  }
  const last = RAMP[RAMP.length - 1];
  return [last[1], last[2], last[3]];
}

/** The longitude difference brought into -180..180. */
export function wrappedLonDiff(a: number, b: number): number {
  let d = a - b;
  if (d > 180) d -= 360;
  else if (d < -180) d += 360;
  return d;
}

/** The weighted mean reliability at a place: weights 1 / (distance in degrees + 0.5)^3. */
export function interpolatedRel(points: readonly RelPoint[], lat: number, lon: number): number {
  let sum = 0;
  let weights = 0;
  for (const p of points) {
    const m = ((lat + p.lat) / 2) * (Math.PI / 180);
    const dLon = wrappedLonDiff(lon, p.lon) * Math.cos(m);
    const dLat = lat - p.lat;
    const w = 1 / (Math.sqrt(dLat * dLat + dLon * dLon) + 0.5) ** 3;
    sum += w * p.rel;
    weights += w;
  }
  return weights > 0 ? sum / weights : 0;
}

function roundHalfEven(x: number): number {
  const f = Math.floor(x);
  const d = x - f;
  if (d > 0.5) return f + 1;
  if (d < 0.5) return f;
  return f % 2 === 0 ? f : f + 1;
}

// One pass of the five-pixel box along rows (dx 1) or columns (dy 1), edges repeated.
function boxPass(src: Uint8ClampedArray<ArrayBuffer>, horizontal: boolean): Uint8ClampedArray<ArrayBuffer> {
  const out = new Uint8ClampedArray(src.length);
  for (let y = 0; y < OVERLAY_H; y++) {
    for (let x = 0; x < OVERLAY_W; x++) {
      const o = (y * OVERLAY_W + x) * 4;
      for (let c = 0; c < 3; c++) {
        let s = 0;
        for (let k = -2; k <= 2; k++) {
          const xx = horizontal ? Math.min(OVERLAY_W - 1, Math.max(0, x + k)) : x;
          const yy = horizontal ? y : Math.min(OVERLAY_H - 1, Math.max(0, y + k));
          s += src[(yy * OVERLAY_W + xx) * 4 + c];
        }
        out[o + c] = roundHalfEven(s / 5);
      }
      out[o + 3] = 255;
    }
  }
  return out;
}

/** The overlay image's 115,200 bytes; all zero without points. */
export function overlayRgba(points: readonly RelPoint[]): Uint8ClampedArray<ArrayBuffer> {
  let img = new Uint8ClampedArray(OVERLAY_W * OVERLAY_H * 4);
  if (points.length === 0) return img;
  for (let t = 0; t < OVERLAY_H; t++) {
    const lat = 90 - ((t + 0.5) * 180) / OVERLAY_H;
    for (let u = 0; u < OVERLAY_W; u++) {
      const lon = ((u + 0.5) * 360) / OVERLAY_W - 180;
      const [r, g, b] = rampColour(interpolatedRel(points, lat, lon));
      const o = (t * OVERLAY_W + u) * 4;
      img[o] = r;
      img[o + 1] = g;
      img[o + 2] = b;
      img[o + 3] = 255;
    }
  }
  for (let pass = 0; pass < 2; pass++) img = boxPass(boxPass(img, true), false);
  return img;
}
