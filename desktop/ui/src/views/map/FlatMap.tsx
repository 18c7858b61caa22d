// The flat map: web Mercator with world copies, the country outlines three times side by side,
// a grid, the night side, and the scene's great circles and stations.
import L from "leaflet";
import "leaflet/dist/leaflet.css";
import { useEffect, useRef } from "react";
import { countryOutlines } from "../propagation/outlines";
import { greatCirclePieces, nightBoundary, subsolarPoint } from "./geo";
import type { Scene } from "./scene";
import type { RendererProps } from "./renderer";

const NIGHT_MS = 60_000;
const SHIFTS = [-360, 0, 360];

/** A colour of the theme, as SVG attributes need it written out. */
export function themeColour(name: string, fallback: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
}

const shifted = (pts: [number, number][], by: number): [number, number][] => pts.map(([lat, lon]) => [lat, lon + by]);

function drawGrid(layer: L.LayerGroup) {
  const style = { color: themeColour("--accent", "#3ddc84"), weight: 0.5, opacity: 0.13, interactive: false };
  for (let lon = -540; lon <= 540; lon += 30) L.polyline([[-85, lon], [85, lon]], style).addTo(layer);
  for (const lat of [-60, -30, 0, 30, 60]) L.polyline([[lat, -540], [lat, 540]], style).addTo(layer);
}

function drawNight(layer: L.LayerGroup) {
  layer.clearLayers();
  const { line, polygon } = nightBoundary(subsolarPoint(Date.now()));
  for (const by of SHIFTS) {
    L.polygon(shifted(polygon, by), { stroke: false, fillColor: "#000000", fillOpacity: 0.38, interactive: false }).addTo(layer);
    L.polyline(shifted(line, by), { color: "#8b5cf6", weight: 1, opacity: 0.6, interactive: false }).addTo(layer);
  }
}

function drawScene(layer: L.LayerGroup, scene: Scene, props: RendererProps) {
  layer.clearLayers();
  for (const l of scene.lines) {
    for (const piece of greatCirclePieces(l.a, l.b)) {
      L.polyline(piece, { color: l.col, weight: l.w, opacity: l.op, dashArray: l.dash ? "4 4" : undefined, interactive: false }).addTo(layer);
    }
  }
  for (const p of scene.points) {
    const ringed = p.kind === "me" || p.kind === "cur" || p.sel;
    const marker = L.circleMarker([p.lat, p.lon], {
      radius: p.r,
      color: ringed ? "#ffffff" : p.col,
      weight: p.sel || p.kind === "cur" ? 2.5 : p.kind === "me" ? 2 : 1.2,
      fillColor: p.col,
      fillOpacity: p.faint ? 0.35 : p.kind === "me" ? 1 : 0.85,
      pane: "markerPane",
      className: `map-point map-${p.kind}`,
    }).bindTooltip(p.tip, { direction: "top" });
    if (p.call) {
      const call = p.call;
      marker.on("click", () => props.onSelect(call, p.freq));
      marker.on("dblclick", (e) => {
        L.DomEvent.stop(e);
        props.onCall(call, p.grid ?? null, p.slotMs);
      });
    }
    marker.addTo(layer);
  }
}

export function FlatMap(props: RendererProps) {
  const div = useRef<HTMLDivElement>(null);
  const map = useRef<L.Map | null>(null);
  const sceneLayer = useRef<L.LayerGroup | null>(null);
  const nightLayer = useRef<L.LayerGroup | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => {
    if (!div.current) return;
    const me = props.scene.me;
    const m = L.map(div.current, {
      worldCopyJump: true,
      minZoom: 1,
      maxZoom: 9,
      zoomSnap: 0.5,
      zoomDelta: 0.5,
      maxBounds: [[-88, -720], [88, 720]],
      maxBoundsViscosity: 0.6,
      zoomControl: false,
      doubleClickZoom: false,
      attributionControl: false,
    }).setView(me ? [me.lat, me.lon] : [30, 10], me ? 3 : 2);
    L.control.zoom({ position: "bottomright" }).addTo(m);
    L.control.attribution({ position: "bottomleft", prefix: false }).addAttribution("Map data: Natural Earth").addTo(m);
    m.createPane("land").style.zIndex = "250";
    const grid = L.layerGroup().addTo(m);
    drawGrid(grid);
    nightLayer.current = L.layerGroup().addTo(m);
    sceneLayer.current = L.layerGroup().addTo(m);
    map.current = m;
    let alive = true;
    void countryOutlines().then((features) => {
      if (!alive) return;
      const dark = document.documentElement.dataset.theme !== "light";
      const style = dark
        ? { fillColor: "#0a1c2c", fillOpacity: 1, color: "#2dd4bf", weight: 0.8, opacity: 0.5 }
        : { fillColor: themeColour("--bg3", "#e6e9ef"), fillOpacity: 1, color: themeColour("--border", "#c5ccd8"), weight: 0.7, opacity: 0.9 };
      for (const by of SHIFTS) {
        L.geoJSON({ type: "FeatureCollection", features } as GeoJSON.FeatureCollection, {
          style: () => style,
          interactive: false,
          pane: "land",
          coordsToLatLng: (c) => L.latLng(c[1], c[0] + by),
        }).addTo(m);
      }
    });
    const resize = new ResizeObserver(() => m.invalidateSize());
    resize.observe(div.current);
    const sizeTimer = setTimeout(() => m.invalidateSize(), 50);
    return () => {
      alive = false;
      clearTimeout(sizeTimer);
      resize.disconnect();
      m.remove();
      map.current = null;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const layer = nightLayer.current;
    if (!layer) return;
    if (!props.terminator) {
      layer.clearLayers();
      return;
    }
    drawNight(layer);
    const timer = setInterval(() => drawNight(layer), NIGHT_MS);
    return () => clearInterval(timer);
  }, [props.terminator]);

  useEffect(() => {
    if (sceneLayer.current) drawScene(sceneLayer.current, props.scene, propsRef.current);
  }, [props.scene]);

  const fitKey = props.fit?.key;
  useEffect(() => {
    const m = map.current;
    const fit = props.fit;
    if (!m || !fit) return;
    if (fit.home) m.flyToBounds([[-90, -180], [90, 180]], { duration: 0.9 });
    else if (fit.points.length === 1) m.flyTo([fit.points[0].lat, fit.points[0].lon], 4, { duration: 0.8 });
    else if (fit.points.length > 1)
      m.flyToBounds(L.latLngBounds(fit.points.map((p) => [p.lat, p.lon])), { padding: [70, 70], maxZoom: 6, duration: 0.9 });
  }, [fitKey]); // eslint-disable-line react-hooks/exhaustive-deps

  return <div ref={div} className="map-flat" aria-label="Flat map" />;
}
