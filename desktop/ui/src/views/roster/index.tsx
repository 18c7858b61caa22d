// The Call Roster: every station heard in this run with what it would add to the log.
import { useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { CountryLabel } from "../log/dxcc/CountryLabel";
import { formatDistance } from "../log/locator";
import { formatAge } from "./roster";
import { NeedChip, snrTone } from "./RosterRow";
import { useRoster } from "./useRoster";
import "./roster.css";

const AGES = [
  [180, "3 min"],
  [900, "15 min"],
  [3600, "1 hour"],
  [0, "All"],
] as const;

const FADED_AFTER_S = 240;

export function RosterView() {
  const { actions } = usePage();
  const [cqOnly, setCqOnly] = useState(false);
  const [neededOnly, setNeededOnly] = useState(false);
  const [maxAgeS, setMaxAgeS] = useState(900);
  const entries = useRoster({ maxAgeS, cqOnly, neededOnly });
  const known = useApp((s) => Object.keys(s.worked).length > 0);
  const selected = useApp((s) => s.selectedCall);
  const units = useApp((s) => s.settings.display.units);

  return (
    <section className="roster" aria-label="Call Roster">
      <div className="roster-head">
        <h3>Call Roster · {entries.length}</h3>
        <button type="button" aria-pressed={cqOnly} onClick={() => setCqOnly((v) => !v)}>
          CQ
        </button>
        <button type="button" aria-pressed={neededOnly} title="Only stations that would add something to your log" onClick={() => setNeededOnly((v) => !v)}>
          Needed
        </button>
        <select aria-label="Listed for" title="How long a station stays listed after it was last heard" value={maxAgeS} onChange={(e) => setMaxAgeS(Number(e.target.value))}>
          {AGES.map(([s, label]) => (
            <option key={s} value={s}>
              {label}
            </option>
          ))}
        </select>
      </div>
      <div className="roster-table" role="table" aria-label="Stations">
        <div className="roster-row roster-columns" role="row">
          {["Call", "Need", "Country", "Grid", "Dist", "Brg", "SNR", "Age"].map((c, i) => (
            <span key={c} role="columnheader" className={i >= 4 ? "right" : undefined}>
              {c}
            </span>
          ))}
        </div>
        {entries.length === 0 && <p className="roster-empty">Stations appear here as they are decoded, with what each would add to your log.</p>}
        {entries.map((e) => (
          <div
            key={e.call}
            role="row"
            className="roster-row"
            data-call={e.call}
            data-cq={e.cq || undefined}
            data-selected={e.call === selected || undefined}
            data-worked={e.need === "wkd" || undefined}
            data-faded={e.ageS > FADED_AFTER_S || undefined}
            title={`${e.call}${e.brg !== null ? ` · bearing ${e.brg}°` : ""} · heard ${e.count}× · Double-click to call`}
            onClick={() => actions.selectCall(e.call, e.freq)}
            onDoubleClick={() => actions.callStation?.(e.call, e.grid, e.slot_ms)}
          >
            <b>{e.call}</b>
            <span>
              <NeedChip need={e.need} known={known} />
            </span>
            <CountryLabel name={e.country} />
            <span>{e.grid ? e.grid.slice(0, 4) : "—"}</span>
            <span className="right">{e.km === null ? "—" : formatDistance(e.km, units)}</span>
            <span className="right">{e.brg === null ? "—" : `${e.brg}°`}</span>
            <span className="right" data-tone={snrTone(e.snr)}>
              {e.snr}
            </span>
            <span className="right">{formatAge(e.ageS)}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
