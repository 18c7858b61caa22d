// The spots card: the filter chips, the search and the table of spots, newest first.
import { useMemo, useState } from "react";
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { useNow } from "../../frame/useNow";
import { CountryLabel } from "../log/dxcc/CountryLabel";
import { CLUSTER_BANDS, SPOT_MODES, needText, spotAge, spotRows, type SpotMode, type SpotRow } from "./spots";

const AGE_TICK_MS = 10_000;

function toggled<T>(list: readonly T[], item: T): T[] {
  return list.includes(item) ? list.filter((x) => x !== item) : [...list, item];
}

function Chip({ label, on, onClick }: { label: string; on: boolean; onClick: () => void }) {
  return (
    <button type="button" className="cluster-filter" aria-pressed={on} onClick={onClick}>
      {label}
    </button>
  );
}

function SpotLine({ row, rigConnected, nowMs }: { row: SpotRow; rigConnected: boolean; nowMs: number }) {
  const { actions, bridge } = usePage();
  const { spot } = row;
  const click = () => {
    actions.selectCall(spot.dx_call);
    if (!rigConnected) return;
    const khz = spot.freq_khz.toFixed(1);
    bridge.catSetFreq(Math.round(spot.freq_khz * 1000)).then(
      () => actions.toast("ok", `Rig set to ${khz} kHz for ${spot.dx_call}`),
      (e) => actions.toast("error", `Could not set the rig frequency: ${errorText(e)}`),
    );
  };
  const need = needText(row);
  return (
    <tr title={rigConnected ? "Click to select the call and tune the rig" : "Click to select the call"} onClick={click}>
      <td>{`${spot.time_utc.slice(0, 2)}:${spot.time_utc.slice(2, 4)}`}</td>
      <td className="right">{spot.freq_khz.toFixed(1)}</td>
      <td>
        <b style={row.worked ? { opacity: 0.55 } : undefined}>{spot.dx_call}</b>
        {rigConnected && (
          <svg className="cluster-icon" viewBox="0 0 16 16" width="11" height="11" aria-hidden="true">
            <path d="M2 6h12v8H2zM4 6l8-4M5 10h2M10 10a1 1 0 1 0 0.01 0" fill="none" stroke="currentColor" strokeWidth="1.4" />
          </svg>
        )}
      </td>
      <td>
        <CountryLabel name={row.country} />
      </td>
      <td className={row.isNew ? "cluster-new" : undefined}>{need}</td>
      <td>{spot.spotter}</td>
      <td>{spot.comment}</td>
      <td className="right">{spotAge(spot.got_ms, nowMs)}</td>
    </tr>
  );
}

export function SpotTable() {
  const spots = useApp((s) => s.clusterSpots);
  const status = useApp((s) => s.clusterStatus);
  const worked = useApp((s) => s.worked);
  const dxccBands = useApp((s) => s.dxccBands);
  const scope = useApp((s) => s.settings.reporting.dxcc_scope);
  const rigConnected = useApp((s) => s.rig?.connected === true);
  const [bands, setBands] = useState<string[]>([]);
  const [modes, setModes] = useState<SpotMode[]>([]);
  const [newOnly, setNewOnly] = useState(false);
  const [hideWorked, setHideWorked] = useState(false);
  const [search, setSearch] = useState("");
  const nowMs = useNow(AGE_TICK_MS);
  const rows = useMemo(
    () => spotRows(spots, { bands, modes, search, newOnly, hideWorked }, { worked, dxccBands, scope }),
    [spots, bands, modes, search, newOnly, hideWorked, worked, dxccBands, scope],
  );
  const empty =
    Object.keys(status).length === 0 ? "Connect a cluster above to see spots." : spots.length === 0 ? "Connected. Waiting for spots…" : "No spots match the filters.";
  return (
    <div className="cluster-card">
      <div className="cluster-spots-head">
        <h3>DX spots · {rows.length}</h3>
        <input aria-label="Search spots" value={search} placeholder="Call, country, comment" onChange={(e) => setSearch(e.target.value)} />
      </div>
      <div className="cluster-filters">
        {CLUSTER_BANDS.map((b) => (
          <Chip key={b} label={b} on={bands.includes(b)} onClick={() => setBands((l) => toggled(l, b))} />
        ))}
        {SPOT_MODES.map((m) => (
          <Chip key={m} label={m} on={modes.includes(m)} onClick={() => setModes((l) => toggled(l, m))} />
        ))}
        <Chip label="New DXCC only" on={newOnly} onClick={() => setNewOnly((v) => !v)} />
        <Chip label="Hide worked" on={hideWorked} onClick={() => setHideWorked((v) => !v)} />
      </div>
      <table className="cluster-table" aria-label="DX spots">
        <thead>
          <tr>
            {["UTC", "kHz", "DX", "Country", "Need", "Spotter", "Comment", "Age"].map((c) => (
              <th key={c} className={c === "kHz" || c === "Age" ? "right" : undefined}>
                {c}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <SpotLine key={row.spot.seq} row={row} rigConnected={rigConnected} nowMs={nowMs} />
          ))}
        </tbody>
      </table>
      {rows.length === 0 && <p className="cluster-empty">{empty}</p>}
    </div>
  );
}
