// The overlay worker: one map's heat map off the page's thread.
import { overlayRgba, type RelPoint } from "./heatMap";

self.onmessage = (e: MessageEvent<{ points: RelPoint[] }>) => {
  const rgba = overlayRgba(e.data.points);
  (self as unknown as Worker).postMessage({ rgba }, [rgba.buffer]);
};
