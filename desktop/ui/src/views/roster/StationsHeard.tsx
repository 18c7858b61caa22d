// The operate screen's Stations Heard panel: the roster's stations in a compact list, in the
// order the operator picks.
import { useEffect, useMemo, useRef, useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { CountryLabel } from "../log/dxcc/CountryLabel";
import { formatDistance } from "../log/locator";
import { formatAge, HEARD_SORTS, sortHeard, type HeardSort, type RosterEntry } from "./roster";
import { snrTone } from "./RosterRow";
import { useRoster } from "./useRoster";
import "./roster.css";

const RECENT_S = 900;
const NARROW_PX = 290;
const LIGHT_DRAW_MS = 1000;

/** With light drawing on, a new list at most once a second. */
function useThrottled<T>(value: T, on: boolean): T {
  const [shown, setShown] = useState(value);
  const last = useRef(0);
  useEffect(() => {
    if (!on) return setShown(value);
    const wait = Math.max(0, last.current + LIGHT_DRAW_MS - Date.now());
    const timer = setTimeout(() => {
      last.current = Date.now();
      setShown(value);
    }, wait);
    return () => clearTimeout(timer);
  }, [value, on]);
  return on ? shown : value;
}

export function StationsHeard() {
  const { actions } = usePage();
  const [cqOnly, setCqOnly] = useState(false);
  const [by, setBy] = useState<HeardSort>("recent");
  const roster = useRoster({ maxAgeS: by === "recent" ? RECENT_S : 0, cqOnly, neededOnly: false });
  const lightDraw = useApp((s) => s.settings.display.light_draw);
  const entries: RosterEntry[] = useThrottled(
    useMemo(() => sortHeard(roster, by), [roster, by]),
    lightDraw,
  );
  const selected = useApp((s) => s.selectedCall);
  const units = useApp((s) => s.settings.display.units);
  const panel = useRef<HTMLElement>(null);
  const [narrow, setNarrow] = useState(false);
  useEffect(() => {
    const el = panel.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => setNarrow(el.clientWidth < NARROW_PX));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  return (
    <section ref={panel} className="heard" aria-label="Stations Heard">
      <div className="heard-head">
        <h3>Stations Heard · {entries.length}</h3>
        <button type="button" aria-pressed={cqOnly} onClick={() => setCqOnly((v) => !v)}>
          CQ ONLY
        </button>
        <select
          aria-label="Order"
          title="Recent: stations heard in the last 15 minutes, newest first. The others sort every station heard this session."
          value={by}
          onChange={(e) => setBy(e.target.value as HeardSort)}
        >
          {HEARD_SORTS.map(([v, label]) => (
            <option key={v} value={v}>
              {label}
            </option>
          ))}
        </select>
      </div>
      {entries.length === 0 && <p className="roster-empty">Stations appear here as they are decoded.</p>}
      <div className="heard-list">
        {entries.map((e) => (
          <div
            key={e.call}
            className="heard-row"
            data-narrow={narrow || undefined}
            data-cq={e.cq || undefined}
            data-selected={e.call === selected || undefined}
            title="Double-click to call"
            onClick={() => actions.selectCall(e.call, e.freq)}
            onDoubleClick={() => actions.callStation?.(e.call, e.grid, e.slot_ms)}
          >
            <b>{e.call}</b>
            <span>{e.grid ? e.grid.slice(0, 4) : "—"}</span>
            <span data-tone={snrTone(e.snr)}>{e.snr}</span>
            <CountryLabel name={e.country} />
            {!narrow && <span className="right">{e.km === null ? "—" : formatDistance(e.km, units)}</span>}
            <span className="right">{formatAge(e.ageS)}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
