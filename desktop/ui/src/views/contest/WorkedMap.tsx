// The contest window's map of the stations worked: great-circle lines from the own grid, a dot per
// station in its band's colour, zoom with the buttons or the wheel, and dragging when zoomed.
import { useRef, useState } from "react";
import { gridToLatLon } from "../log/locator";
import { BAND_COLOURS, clampView, greatCircle, MAP_H, MAP_W, project, WHOLE_WORLD, zoomAround, type MapView } from "./mapGeometry";
import type { ContestLog } from "./rules";

function star(cx: number, cy: number, r: number): string {
  return Array.from({ length: 10 }, (_, i) => {
    const a = (Math.PI / 5) * i - Math.PI / 2;
    const rr = i % 2 === 0 ? r : r * 0.45;
    return `${(cx + rr * Math.cos(a)).toFixed(2)},${(cy + rr * Math.sin(a)).toFixed(2)}`;
  }).join(" ");
}

export function WorkedMap({ log }: { log: ContestLog }) {
  const [view, setView] = useState<MapView>(WHOLE_WORLD);
  const drag = useRef<{ x: number; y: number; view: MapView } | null>(null);
  const svg = useRef<SVGSVGElement>(null);
  const bands = [...new Set(log.entries.map((e) => e.band))];
  const colour = (band: string) => BAND_COLOURS[bands.indexOf(band) % BAND_COLOURS.length];
  const home = gridToLatLon(log.myGrid);
  const points = log.entries.flatMap((e) => {
    const at = e.grid ? gridToLatLon(e.grid) : null;
    return at ? [{ call: e.call, band: e.band, at }] : [];
  });
  const w = MAP_W / view.zoom;
  const h = MAP_H / view.zoom;
  const toMap = (clientX: number, clientY: number): [number, number] => {
    const box = svg.current!.getBoundingClientRect();
    return [view.x + ((clientX - box.left) / box.width) * w, view.y + ((clientY - box.top) / box.height) * h];
  };
  return (
    <div className="contest-map">
      <h4>
        Stations worked
        <span className="contest-map-buttons">
          <button type="button" title="Zoom in (or turn the mouse wheel over the map)" onClick={() => setView(zoomAround(view, 1.5, view.x + w / 2, view.y + h / 2))}>
            +
          </button>
          <button type="button" title="Zoom out" onClick={() => setView(zoomAround(view, 1 / 1.5, view.x + w / 2, view.y + h / 2))}>
            -
          </button>
          {view.zoom > 1 && (
            <button type="button" title="Show the whole world again" onClick={() => setView(WHOLE_WORLD)}>
              Reset
            </button>
          )}
        </span>
      </h4>
      <svg
        ref={svg}
        viewBox={`${view.x} ${view.y} ${w} ${h}`}
        preserveAspectRatio="xMidYMid meet"
        onWheel={(e) => setView(zoomAround(view, e.deltaY < 0 ? 1.25 : 0.8, ...toMap(e.clientX, e.clientY)))}
        onDoubleClick={() => setView(WHOLE_WORLD)}
        onPointerDown={(e) => view.zoom > 1 && (drag.current = { x: e.clientX, y: e.clientY, view })}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          const box = svg.current!.getBoundingClientRect();
          setView(clampView({ ...d.view, x: d.view.x - ((e.clientX - d.x) / box.width) * w, y: d.view.y - ((e.clientY - d.y) / box.height) * h }));
        }}
        onPointerUp={() => (drag.current = null)}
        onPointerLeave={() => (drag.current = null)}
      >
        <rect width={MAP_W} height={MAP_H} fill="#0b1222" />
        {[-150, -120, -90, -60, -30, 0, 30, 60, 90, 120, 150].map((lon) => (
          <line key={lon} x1={lon + 180} x2={lon + 180} y1={0} y2={MAP_H} stroke="#1e293b" strokeWidth={0.3 / view.zoom} />
        ))}
        {[60, 30, 0, -30].map((lat) => (
          <line key={lat} x1={0} x2={MAP_W} y1={82 - lat} y2={82 - lat} stroke="#1e293b" strokeWidth={0.3 / view.zoom} />
        ))}
        {home &&
          points.flatMap((p, i) =>
            greatCircle(home, p.at, 24).map((piece, j) => (
              <polyline
                key={`${i}:${j}`}
                points={piece.map(([lat, lon]) => project(lat, lon).join(",")).join(" ")}
                fill="none"
                stroke={colour(p.band)}
                strokeWidth={0.6 / view.zoom}
                strokeOpacity={0.45}
              />
            )),
          )}
        {points.map((p, i) => {
          const [x, y] = project(p.at[0], p.at[1]);
          return (
            <circle key={i} cx={x} cy={y} r={2.2 / Math.sqrt(view.zoom)} fill={colour(p.band)}>
              <title>{`${p.call} ${p.band}`}</title>
            </circle>
          );
        })}
        {home && <polygon points={star(...project(home[0], home[1]), 3 / Math.sqrt(view.zoom))} fill="#ffffff" />}
      </svg>
      {points.length === 0 ? (
        <p className="contest-note">Stations appear here as you log them.</p>
      ) : (
        <div className="contest-map-legend">
          {bands.map((b) => (
            <span key={b}>
              <i style={{ background: colour(b) }} /> {b}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
