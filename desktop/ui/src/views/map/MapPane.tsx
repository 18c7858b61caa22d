// One map pane: the live map (stations heard now, PSK Reporter's reports, cluster spots) or the
// session map (the contacts made), a legend with its choices, drawn flat or as a globe.
import { useEffect, useMemo, useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { useNow } from "../../frame/useNow";
import { LookupCard } from "../lookup/LookupCard";
import { QRZ_NAME } from "../lookup/links";
import { useRoster } from "../roster/useRoster";
import { BandConditions } from "./BandConditions";
import { FlatMap } from "./FlatMap";
import { Globe } from "./Globe";
import type { FitRequest, RendererProps } from "./renderer";
import { heardScene, NEED_COLOUR, pos, reportsScene, spotsScene, workedScene, type Period, type Scene } from "./scene";

export type PaneKind = "live" | "session";
type Mode = "heard" | "reports" | "spots" | "worked";
type Shape = "flat" | "globe";

const PSK_EVERY_MS = 5 * 60_000;
const AGES: readonly [number, string][] = [
  [180, "3 min"],
  [900, "15 min"],
  [3600, "1 h"],
  [0, "All"],
];
const WINDOWS: readonly [number, string][] = [
  [15, "15 min"],
  [60, "1 h"],
  [360, "6 h"],
  [1440, "24 h"],
];
const SPOT_WINDOWS: readonly [number, string][] = [
  [15, "15 min"],
  [30, "30 min"],
  [60, "1 h"],
  [180, "3 h"],
  [720, "12 h"],
  [2880, "48 h"],
];
const PERIODS: readonly [Period, string, string][] = [
  ["session", "Session", "Contacts since the program was opened"],
  ["today", "Today", "Contacts today (UTC)"],
  ["all", "All", "Every contact in the log"],
];

function readShape(kind: PaneKind): Shape {
  try {
    const stored = localStorage.getItem(`qv.mapShape.${kind}`);
    if (stored === "flat" || stored === "globe") return stored;
  } catch {
    // No storage: the default.
  }
  return kind === "session" ? "globe" : "flat";
}

function Chip({ on, title, onClick, children }: { on: boolean; title?: string; onClick(): void; children: React.ReactNode }) {
  return (
    <button type="button" className="map-chip" data-on={on} aria-pressed={on} title={title} onClick={onClick}>
      {children}
    </button>
  );
}

function Swatch({ col, label, n }: { col: string; label: string; n?: number }) {
  return (
    <div className="map-swatch">
      <i style={{ background: col }} />
      {label}
      {n !== undefined && <b>{n}</b>}
    </div>
  );
}

export function MapPane({ kind, initialMode, expanded, onExpand }: { kind: PaneKind; initialMode?: Mode; expanded?: boolean; onExpand?: () => void }) {
  const { actions, kind: pageKind, popouts } = usePage();
  const settings = useApp((s) => s.settings);
  const selected = useApp((s) => s.selectedCall);
  const psk = useApp((s) => s.psk);
  const log = useApp((s) => s.log);
  const sessionStartMs = useApp((s) => s.sessionStartMs);
  const qso = useApp((s) => s.qso);
  const clusterSpots = useApp((s) => s.clusterSpots);
  const clusterNodes = useApp((s) => Object.keys(s.clusterStatus).length);
  const now = useNow(15_000);
  const [chosenMode, setMode] = useState<Mode>(kind === "session" ? "worked" : initialMode === "reports" || initialMode === "spots" ? initialMode : "heard");
  // Spots are offered only while the cluster's spots are switched on.
  const mode = chosenMode === "spots" && !settings.spots.enabled ? "heard" : chosenMode;
  const [shape, setShapeState] = useState<Shape>(() => readShape(kind));
  const [maxAgeS, setMaxAgeS] = useState(900);
  const [neededOnly, setNeededOnly] = useState(false);
  const [paths, setPaths] = useState(settings.map.paths);
  const [windowMin, setWindowMin] = useState(60);
  const [period, setPeriod] = useState<Period>("session");
  const [spotWindowMin, setSpotWindowMin] = useState(settings.spots.window_min);
  const [spotBandOnly, setSpotBandOnly] = useState(settings.spots.band === "current");
  const roster = useRoster({ maxAgeS, cqOnly: false, neededOnly });
  const ownGrid = settings.station.grid;

  const setShape = (s: Shape) => {
    setShapeState(s);
    try {
      localStorage.setItem(`qv.mapShape.${kind}`, s);
    } catch {
      // Kept for this run only.
    }
  };

  useEffect(() => {
    if (mode !== "reports") return;
    void actions.fetchPsk(windowMin);
    const timer = setInterval(() => void actions.fetchPsk(windowMin), PSK_EVERY_MS);
    return () => clearInterval(timer);
  }, [mode, windowMin]); // eslint-disable-line react-hooks/exhaustive-deps

  const current = qso.dx ? { call: qso.dx, grid: qso.dxGrid } : null;
  const reports = useMemo(() => reportsScene(psk?.reports ?? [], { ownGrid, windowMin, paths, now }), [psk, ownGrid, windowMin, paths, now]);
  const bandName = settings.band.name;
  const spots = useMemo(
    () => spotsScene(mode === "spots" ? clusterSpots : [], { ownGrid, windowMin: spotWindowMin, band: spotBandOnly ? bandName : null, paths, now }),
    [mode, clusterSpots, ownGrid, spotWindowMin, spotBandOnly, bandName, paths, now],
  );
  const scene: Scene = useMemo(() => {
    if (mode === "heard") return heardScene(roster, { ownGrid, selected, paths });
    if (mode === "reports") return reports.scene;
    if (mode === "spots") return spots.scene;
    return workedScene(log, { ownGrid, period, sessionStartMs, now, paths, current });
  }, [mode, roster, ownGrid, selected, paths, reports, spots, log, period, sessionStartMs, now, current?.call, current?.grid]); // eslint-disable-line react-hooks/exhaustive-deps

  const me = scene.me;
  const curPos = current ? pos(current.grid) : null;
  const fit: FitRequest | null =
    kind === "session" && me ? (current && curPos ? { key: `cur:${current.call}`, points: [me, curPos], home: false } : { key: "home", points: [me], home: true }) : null;
  const selectedRow = roster.find((r) => r.call === selected && r.grid);
  const focus = selectedRow && pos(selectedRow.grid) ? { key: selectedRow.call, pos: pos(selectedRow.grid)! } : null;

  const renderer: RendererProps = {
    scene,
    terminator: settings.map.terminator,
    fit,
    focus,
    onSelect: (call, freq) => actions.selectCall(call, freq),
    onCall: (call, grid, slotMs) => actions.callStation(call, grid, slotMs ?? null),
  };

  const counts = { dxcc: 0, band: 0, grid: 0, new: 0, wkd: 0 };
  let withoutGrid = 0;
  for (const r of roster) {
    if (!pos(r.grid)) withoutGrid++;
    else counts[r.need ?? "wkd"]++;
  }
  const ages = { hour: 0, day: 0, older: 0 };
  for (const p of mode === "worked" ? scene.points.filter((p) => p.kind === "contact") : []) {
    const q = log.find((l) => l.call === p.call && l.grid === p.grid);
    const age = q ? now - q.timeMs : Infinity;
    if (age < 3_600_000) ages.hour++;
    else if (age < 86_400_000) ages.day++;
    else ages.older++;
  }
  const inWindow = (psk?.reports ?? []).filter((r) => typeof r.time_s === "number" && r.time_s >= now / 1000 - windowMin * 60).length;

  return (
    <section className="map-pane" data-kind={kind} data-mode={mode} data-shape={shape} aria-label={kind === "live" ? "Live map" : "Session map"}>
      {shape === "flat" ? <FlatMap {...renderer} /> : <Globe {...renderer} />}
      <div className="map-panel map-legend" id={`legend-${kind}`}>
        <h4>{kind === "live" ? "Live map" : "Session map"}</h4>
        <div className="map-chips">
          {kind === "live" ? (
            <>
              <Chip on={mode === "heard"} title="Stations heard right now" onClick={() => setMode("heard")}>
                Heard
              </Chip>
              <Chip on={mode === "reports"} title="Where PSK Reporter says you were heard" onClick={() => setMode("reports")}>
                Reports
              </Chip>
              {settings.spots.enabled && (
                <Chip on={mode === "spots"} title="DX cluster spots, placed at the middle of each country" onClick={() => setMode("spots")}>
                  Spots
                </Chip>
              )}
            </>
          ) : (
            PERIODS.map(([p, label, title]) => (
              <Chip key={p} on={period === p} title={title} onClick={() => setPeriod(p)}>
                {label}
              </Chip>
            ))
          )}
        </div>
        <div className="map-chips">
          <Chip on={shape === "globe"} onClick={() => setShape("globe")}>
            ◍ Globe
          </Chip>
          <Chip on={shape === "flat"} onClick={() => setShape("flat")}>
            ▭ Flat
          </Chip>
        </div>
        {mode === "heard" && (
          <>
            <div>On the map · {settings.band.name}</div>
            <Swatch col={NEED_COLOUR.dxcc} label="New country" n={counts.dxcc} />
            <Swatch col={NEED_COLOUR.band} label="New country on band" n={counts.band} />
            <Swatch col={NEED_COLOUR.grid} label="New grid" n={counts.grid} />
            <Swatch col={NEED_COLOUR.new} label="New call" n={counts.new} />
            <Swatch col={NEED_COLOUR.wkd} label="Worked before" n={counts.wkd} />
            <div className="map-chips">
              {AGES.map(([s, label]) => (
                <Chip key={s} on={maxAgeS === s} onClick={() => setMaxAgeS(s)}>
                  {label}
                </Chip>
              ))}
            </div>
            <div className="map-chips">
              <Chip on={neededOnly} onClick={() => setNeededOnly(!neededOnly)}>
                Needed only
              </Chip>
              <Chip on={paths} onClick={() => setPaths(!paths)}>
                Paths
              </Chip>
            </div>
            {!me && <small className="map-warn">Set your grid in Settings to see paths and distances.</small>}
            {withoutGrid > 0 && <small>{withoutGrid} heard without a grid</small>}
          </>
        )}
        {mode === "reports" && (
          <>
            <div>Heard you · {reports.receivers} stations</div>
            <Swatch col="#3ddc84" label="Strong (-10 dB or better)" />
            <Swatch col="#2dd4bf" label="Medium" />
            <Swatch col="#f5c542" label="Weak (below -18 dB)" />
            <div className="map-chips">
              {WINDOWS.map(([m, label]) => (
                <Chip key={m} on={windowMin === m} onClick={() => setWindowMin(m)}>
                  {label}
                </Chip>
              ))}
            </div>
            {psk?.error && <small className="map-warn">{psk.error}</small>}
            {!psk && <small>Asking PSK Reporter…</small>}
            {psk && !psk.error && inWindow === 0 && <small>Nobody has reported you in that time.</small>}
            {psk && <small>Updated {new Date(psk.at).toLocaleTimeString()}</small>}
          </>
        )}
        {mode === "spots" && (
          <>
            <div>DX cluster · {spots.placed} on the map</div>
            <Swatch col="#f5c542" label="Under 5 min" />
            <Swatch col="#2dd4bf" label="Under 15 min" />
            <Swatch col="#7a8aa8" label="Older" />
            <div className="map-chips">
              {SPOT_WINDOWS.map(([m, label]) => (
                <Chip key={m} on={spotWindowMin === m} onClick={() => setSpotWindowMin(m)}>
                  {label}
                </Chip>
              ))}
            </div>
            <div className="map-chips">
              <Chip on={spotBandOnly} onClick={() => setSpotBandOnly(!spotBandOnly)}>
                {bandName} only
              </Chip>
              <Chip on={paths} onClick={() => setPaths(!paths)}>
                Paths
              </Chip>
            </div>
            {clusterNodes === 0 && <small className="map-warn">Not connected to a cluster. Connect one on the Spots screen.</small>}
          </>
        )}
        {mode === "worked" && (
          <>
            <Swatch col="#2dd4bf" label="Last hour" n={ages.hour} />
            <Swatch col="#3ddc84" label="Today" n={ages.day} />
            <Swatch col="#a78bfa" label="Earlier" n={ages.older} />
            <Swatch col="#f5c542" label="Working now" n={curPos ? 1 : 0} />
          </>
        )}
        {(mode === "reports" || mode === "worked") && (
          <div className="map-chips">
            <Chip on={paths} onClick={() => setPaths(!paths)}>
              Paths
            </Chip>
          </div>
        )}
      </div>
      {kind === "live" && <BandConditions me={me} now={now} />}
      {kind === "session" && (
        <div className="map-panel map-lookup" id="qrz-session" aria-label={QRZ_NAME}>
          <LookupCard />
        </div>
      )}
      {pageKind.popout === null && (
        <div className="map-pane-buttons">
          {onExpand && (
            <button type="button" aria-label={expanded ? "Back to both maps" : "Expand this map"} title={expanded ? "Back to both maps" : "Fill the screen with this map"} onClick={onExpand}>
              {expanded ? "⤡" : "⤢"}
            </button>
          )}
          {!pageKind.remote && (
            <button type="button" aria-label="Pop out" title="Open this map in a window of its own" onClick={() => void popouts.open(kind === "live" ? "map" : "worked")}>
              ↗
            </button>
          )}
        </div>
      )}
    </section>
  );
}
