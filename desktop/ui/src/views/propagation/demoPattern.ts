// The browser demonstration's stand-in for a prediction: a day-side and a night-side ring of
// reliability around the station, nothing computed from the ionosphere.
import type { AreaPoint, AreaRequest } from "./commands";

const RAD = Math.PI / 180;

function greatCircleKm(lat1: number, lon1: number, lat2: number, lon2: number): number {
  const c = Math.sin(lat1 * RAD) * Math.sin(lat2 * RAD) + Math.cos(lat1 * RAD) * Math.cos(lat2 * RAD) * Math.cos((lon2 - lon1) * RAD);
  return 6371 * Math.acos(Math.min(1, Math.max(-1, c)));
}

export function demoPattern(req: AreaRequest): AreaPoint[] {
  const points: AreaPoint[] = [];
  const w = -(req.hour_utc - 12) * 15;
  for (let lat = -85; lat <= 83; lat += 4) {
    for (let lon = -180; lon <= 176; lon += 4) {
      const g = greatCircleKm(req.my_lat, req.my_lon, lat, lon);
      const day = Math.cos((lon - w) * RAD) > 0;
      let rel = Math.min(1, Math.max(0, 1.1 - Math.abs(g - (day ? 5000 : 8000)) / 9000));
      if (!day && req.freq_mhz > 20) rel *= 0.1;
      points.push({ lat, lon, rel, snrxx: Math.round(rel * 40 - 20) });
    }
  }
  return points;
}
