// The log view's table: one row per contact, sortable by its column buttons.
import { CountryLabel } from "./dxcc/CountryLabel";
import { dxccOf } from "./dxcc/dxcc";
import { formatDistance } from "./locator";
import { qslMark, rowDistance, utcDate, utcHm, type LogRow, type Sort, type SortKey } from "./logList";

const COLUMNS: readonly { label: string; key?: SortKey; right?: boolean }[] = [
  { label: "Date", key: "time" },
  { label: "UTC" },
  { label: "Call", key: "call" },
  { label: "Country" },
  { label: "Band", key: "band" },
  { label: "Mode", key: "mode" },
  { label: "Grid", key: "grid" },
  { label: "Dist", key: "dist", right: true },
  { label: "Sent", right: true },
  { label: "Rcvd", right: true },
  { label: "QSL" },
];

interface Props {
  rows: readonly LogRow[];
  sort: Sort;
  onSort(key: SortKey): void;
  stationGrid: string;
  units: string;
  confirmed: Readonly<Record<string, string[]>>;
}

export function LogTable({ rows, sort, onSort, stationGrid, units, confirmed }: Props) {
  return (
    <div className="log-table" role="table" aria-label="Contacts">
      <div className="log-row log-head" role="row">
        {COLUMNS.map((c) => (
          <span key={c.label} role="columnheader" className={c.right ? "right" : undefined} title={c.label === "QSL" ? "Confirmed by QRZ, LoTW or eQSL" : undefined}>
            {c.key ? (
              <button type="button" className="log-sort" onClick={() => onSort(c.key!)}>
                {c.label}
                {sort.key === c.key ? (sort.down ? " ▼" : " ▲") : ""}
              </button>
            ) : (
              c.label
            )}
          </span>
        ))}
      </div>
      {rows.map((r) => {
        const km = rowDistance(r, stationGrid);
        const qsl = qslMark(confirmed, r.call, r.band);
        return (
          <div key={r.key} className="log-row" role="row" data-call={r.call}>
            <span>{utcDate(r.timeMs)}</span>
            <span>{utcHm(r.timeMs)}</span>
            <b>{r.call}</b>
            <CountryLabel name={dxccOf(r.call)} />
            <span>{r.band}</span>
            <span>{r.mode || "FT8"}</span>
            <span>{r.grid ? r.grid.slice(0, 6) : "—"}</span>
            <span className="right">{km === null ? "—" : formatDistance(km, units)}</span>
            <span className="right">{r.rstSent}</span>
            <span className="right">{r.rstRcvd}</span>
            <span title={qsl?.title}>{qsl?.mark ?? ""}</span>
          </div>
        );
      })}
    </div>
  );
}
