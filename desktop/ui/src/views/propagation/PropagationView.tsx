// The propagation view: a prediction from the station for one band and hour, drawn as a heat map
// of reliability over the world's countries, with a tooltip on every point and the own station.
import { useEffect, useRef, useState } from "react";
import L from "leaflet";
import "leaflet/dist/leaflet.css";
import { useApp, usePage } from "../../frame/pageContext";
import { gridToLatLon } from "../log/locator";
import { BAND_NAMES, bandRow } from "../transmit/bandPlan";
import type { AreaPoint } from "./commands";
import { areaRequest, namedEngine } from "./request";
import { clampHour, engineText } from "./viewText";
import { OVERLAY_H, OVERLAY_W } from "./heatMap";
import { countryOutlines } from "./outlines";
import "./propagation.css";

const LEGEND: readonly [string, string][] = [
  ["#3ddc84", "Strong"],
  ["#8ee06a", "Good"],
  ["#f5e042", "Fair"],
  ["#f5a742", "Weak"],
  ["#e0455f", "Poor"],
  ["#3a3f52", "Closed"],
];

interface Remembered {
  points: AreaPoint[];
  image: string;
  band: string;
  hour: number;
  info: string;
  engine: string;
  grid: string;
  call: string;
}

// The last map of this page, shown again when the view comes back for the same station grid.
let remembered: Remembered | null = null;


function renderOverlay(points: AreaPoint[]): Promise<string> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./heatWorker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (e: MessageEvent<{ rgba: Uint8ClampedArray }>) => {
      worker.terminate();
      const canvas = document.createElement("canvas");
      canvas.width = OVERLAY_W;
      canvas.height = OVERLAY_H;
      const context = canvas.getContext("2d");
      if (!context) return reject(new Error("the overlay worker failed"));
      context.putImageData(new ImageData(new Uint8ClampedArray(e.data.rgba), OVERLAY_W, OVERLAY_H), 0, 0);
      resolve(canvas.toDataURL("image/png"));
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "the overlay worker failed"));
    };
    worker.postMessage({ points: points.map(({ lat, lon, rel }) => ({ lat, lon, rel })) });
  });
}

function themeColour(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export function PropagationView() {
  const { bridge, actions } = usePage();
  const settings = useApp((s) => s.settings);
  const sunspots = useApp((s) => s.solar?.sunspots ?? null);
  const grid = settings.station.grid.trim().toUpperCase();
  const call = settings.station.call.trim();
  const [band, setBand] = useState(() => remembered?.band ?? (bandRow(settings.band.name) ? settings.band.name : "20m"));
  const [hour, setHour] = useState(() => remembered?.hour ?? new Date().getUTCHours());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(remembered?.info ?? null);
  const [engine, setEngine] = useState<string | null>(remembered?.engine ?? null);
  const mapDiv = useRef<HTMLDivElement>(null);
  const map = useRef<L.Map | null>(null);
  const layer = useRef<L.LayerGroup | null>(null);

  const draw = (result: Remembered) => {
    const group = layer.current;
    if (!group) return;
    group.clearLayers();
    L.imageOverlay(result.image, [[-90, -180], [90, 180]], { opacity: 0.6, interactive: false, className: "prop-overlay" }).addTo(group);
    for (const p of result.points) {
      L.circleMarker([p.lat, p.lon], { radius: 5, weight: 4, opacity: 0, fillOpacity: 0 })
        .bindTooltip(`REL ${p.rel.toFixed(2)} · SNR ${Math.round(p.snrxx)} dB`)
        .addTo(group);
    }
    const own = gridToLatLon(result.grid);
    if (own) {
      L.circleMarker([own[0], own[1]], { radius: 5, color: "#ffffff", weight: 2, fillColor: "#3ddc84", fillOpacity: 1, className: "prop-own" })
        .bindTooltip(result.call || "My station")
        .addTo(group);
    }
  };

  useEffect(() => {
    if (!mapDiv.current) return;
    const m = L.map(mapDiv.current, {
      crs: L.CRS.EPSG4326,
      center: [0, 0],
      zoom: 1,
      zoomSnap: 0,
      zoomDelta: 0.5,
      minZoom: 0,
      maxBounds: [[-90, -180], [90, 180]],
      maxBoundsViscosity: 1,
      attributionControl: false,
    });
    map.current = m;
    const dark = settings.display.theme === "dark";
    const style = dark
      ? { fillColor: "#0a1c2c", fillOpacity: 1, color: "#2dd4bf", weight: 0.8, opacity: 0.5 }
      : { fillColor: themeColour("--bg3"), fillOpacity: 1, color: themeColour("--dim"), weight: 0.7, opacity: 0.9 };
    // The outlines lie in a pane of their own below the overlay, which shows them through.
    m.createPane("outlines").style.zIndex = "350";
    let gone = false;
    void countryOutlines().then((features) => {
      if (gone) return;
      L.geoJSON(features, { style, interactive: false, pane: "outlines" }).addTo(m);
    });
    layer.current = L.layerGroup().addTo(m);
    const fit = window.setTimeout(() => {
      m.invalidateSize();
      m.fitBounds([[-90, -180], [90, 180]], { animate: false });
      m.setMinZoom(m.getZoom());
    }, 60);
    if (remembered && remembered.grid === grid) draw(remembered);
    return () => {
      gone = true;
      window.clearTimeout(fit);
      m.remove();
      map.current = null;
      layer.current = null;
    };
    // The map is made once per showing; the theme in force then styles it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const generate = async () => {
    const own = gridToLatLon(grid);
    if (!own) {
      setError("Set your grid square in Settings first.");
      return;
    }
    const row = bandRow(band);
    if (!row) return;
    setBusy(true);
    setError(null);
    try {
      const prediction = await bridge.propagationArea(
        areaRequest(
          { position: own, call, bandKhz: row.ft8, month: new Date().getUTCMonth() + 1, hour, sunspots },
          settings.propagation,
        ),
        namedEngine(settings.propagation),
      );
      if (prediction.points.length === 0) {
        setError("VOACAP returned no usable data points for this request.");
        return;
      }
      const image = await renderOverlay(prediction.points);
      const text = `${prediction.points.length.toLocaleString()} points · ${band} · ${String(hour).padStart(2, "0")}:00 UTC`;
      const result: Remembered = { points: prediction.points, image, band, hour, info: text, engine: prediction.engine, grid, call };
      draw(result);
      setInfo(text);
      setEngine(prediction.engine);
      remembered = result;
    } catch (e) {
      setError((e instanceof Error ? e.message : String(e)).replace(/^Error: /, ""));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="propagation" data-view="propagation" aria-label="Propagation map">
      <div className="prop-controls">
        <select aria-label="Band" value={band} onChange={(e) => setBand(e.target.value)}>
          {BAND_NAMES.map((b) => (
            <option key={b}>{b}</option>
          ))}
        </select>
        <label>
          Hour UTC{" "}
          <input type="number" min={0} max={23} value={hour} aria-label="Hour UTC" onChange={(e) => setHour(clampHour(e.target.value))} />
        </label>
        <span className="prop-ssn">SSN {sunspots ?? "—"}</span>
        <button type="button" disabled={busy} onClick={() => void generate()}>
          {busy ? "Generating…" : "Generate map"}
        </button>
        {info && !busy && !error && <span className="prop-info">{info}</span>}
        {bridge.demo && <span className="prop-demo">Demo pattern, not VOACAP. The real engine runs in the desktop app.</span>}
        <span className="prop-engine">
          {engine && !bridge.demo && `${engineText(engine)} `}
          <button type="button" className="link" onClick={() => actions.openSettings("propagation")}>
            Engine settings…
          </button>
        </span>
      </div>
      {error && <p className="prop-error">{error}</p>}
      <div className="prop-map" ref={mapDiv} data-testid="propagation-map" />
      <div className="prop-legend">
        {LEGEND.map(([colour, label]) => (
          <span key={label} className="prop-swatch">
            <i style={{ background: colour }} />
            {label}
          </span>
        ))}
        <span className="prop-caption">Predicted reliability from your station for the chosen band and hour.</span>
      </div>
    </section>
  );
}
