// The statistics view: personal records and favourites of this run and of all time.
import { useEffect, useMemo, useRef, useState } from "react";
import type { AppBridge } from "../../app/feature";
import { useApp, usePage } from "../../frame/pageContext";
import { formatDistance } from "../log/locator";
import { durationText, figuresOf, sessionsOf, type Favourite, type Figures, type StatsContact } from "./stats";
import "./stats.css";

const PAGE = 5000;

/** Every contact of the shared log, newest first, page by page. */
async function readWholeLog(bridge: AppBridge): Promise<StatsContact[]> {
  const out: StatsContact[] = [];
  for (;;) {
    const page = await bridge.qsoList("", PAGE, out.length);
    for (const q of page.rows) out.push({ call: q.call, grid: q.grid, band: q.band, mode: q.mode, timeMs: q.time_ms });
    if (page.rows.length === 0 || out.length >= page.total) return out;
  }
}

const favourite = (f: Favourite | null) => (f ? `${f.value} · ${f.count}` : "—");

function commonRows(f: Figures, units: string): [string, string][] {
  const far = (x: { call: string; km: number } | null) => (x ? `${x.call} · ${formatDistance(x.km, units)}` : "—");
  return [
    ["Furthest QSO", far(f.furthest)],
    ["Shortest QSO", far(f.shortest)],
    ["Country worked most", favourite(f.country)],
    ["Most worked band", favourite(f.band)],
    ["Most worked mode", favourite(f.mode)],
    ["Rarest DXCC worked", favourite(f.rarestCountry)],
    ["Callsign worked most", favourite(f.call)],
    ["Most worked grid", favourite(f.grid)],
    ["Total distance worked", f.totalKm > 0 ? formatDistance(f.totalKm, units) : "—"],
  ];
}

function StatsCard({ title, rows }: { title: string; rows: [string, string][] }) {
  return (
    <div className="stats-card" aria-label={title}>
      <h3>{title}</h3>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

export function StatsView() {
  const { bridge } = usePage();
  const log = useApp((s) => s.log);
  const call = useApp((s) => s.settings.station.call);
  const stationGrid = useApp((s) => s.settings.station.grid.trim().toUpperCase());
  const units = useApp((s) => s.settings.display.units);
  const sessionStart = useApp((s) => s.sessionStartMs);
  const [tick, setTick] = useState(0);
  const [read, setRead] = useState<StatsContact[] | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    const id = ++latest.current;
    readWholeLog(bridge).then(
      (rows) => id === latest.current && setRead(rows),
      () => id === latest.current && setRead([]),
    );
  }, [bridge, tick, log.length]);

  const contacts: readonly StatsContact[] = read === null || (bridge.demo && read.length === 0) ? log : read;
  const { session, all, runs } = useMemo(
    () => ({
      session: figuresOf(contacts.filter((c) => c.timeMs >= sessionStart), stationGrid),
      all: figuresOf(contacts, stationGrid),
      runs: sessionsOf(contacts),
    }),
    [contacts, stationGrid, sessionStart],
  );

  return (
    <section className="stats" aria-label="Statistics">
      <div className="stats-head">
        <h3>&quot;{call.trim() ? call.trim().toUpperCase() : "Your callsign"}&quot; Statistics</h3>
        <button type="button" title="Read the WYR log again" onClick={() => setTick((t) => t + 1)}>
          Refresh
        </button>
      </div>
      <div className="stats-cards">
        <StatsCard title="This session" rows={[["QSOs", session.count.toLocaleString()], ...commonRows(session, units)]} />
        <StatsCard
          title="All time"
          rows={[
            ["Total QSOs", all.count.toLocaleString()],
            ["Days on air", all.daysOnAir.toLocaleString()],
            ["Busiest day", favourite(all.busiestDay)],
            ["Most QSOs in one session", runs.mostContacts > 0 ? String(runs.mostContacts) : "—"],
            ["Longest session", durationText(runs.longestMs)],
            ...commonRows(all, units),
          ]}
        />
      </div>
      <p className="stats-note">
        Worked out from your log. A session is a run of contacts with no gap of 90 minutes or more; &quot;This session&quot; counts from when the program opened.
      </p>
    </section>
  );
}
