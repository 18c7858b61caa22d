// The two decode tables: "Band Activity" with every decode and "Rx frequency" with those near the
// receive frequency and everything addressed to the station.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import type { TaggedDecode } from "./decodeList";
import {
  createRowDeriver,
  groupBySlot,
  inRxTable,
  passesFilters,
  slotTime,
  type DecodeRow,
  type RowContext,
} from "./decodeRows";
import { activeContest, workedCountries } from "./neighbours";

const LIGHT_DRAW_MS = 1000;
export const EMPTY_ACTIVITY = "Nothing decoded yet. Press Monitor and decodes will appear here at the end of each 15 s slot.";
export const EMPTY_RX = "Decodes near your Rx frequency, and anything addressed to you, appear here.";
const ROW_HOVER = "Click: select and set Rx frequency · Double-click: call this station";

/** The value, taken at most once a second while `slow` is on. */
function useThrottled<T>(value: T, slow: boolean): T {
  const [shown, setShown] = useState(value);
  const last = useRef(0);
  useEffect(() => {
    if (!slow) return;
    const wait = last.current + LIGHT_DRAW_MS - Date.now();
    const timer = setTimeout(() => {
      last.current = Date.now();
      setShown(value);
    }, Math.max(0, wait));
    return () => clearTimeout(timer);
  }, [value, slow]);
  return slow ? shown : value;
}

/** Every decode of the list as a row, rows kept while nothing they depend on changes. */
function useRows(): DecodeRow[] {
  const slow = useApp((s) => s.settings.display.light_draw);
  const decodes = useThrottled(useApp((s) => s.decodes), slow);
  const heard = useApp((s) => s.heard);
  const heardRef = useRef(heard);
  heardRef.current = heard;
  const myCall = useApp((s) => s.settings.station.call.trim().toUpperCase());
  const myGrid = useApp((s) => s.settings.station.grid.trim().toUpperCase());
  const band = useApp((s) => s.settings.band.name);
  const dxccScope = useApp((s) => s.settings.reporting.dxcc_scope);
  const worked = useApp((s) => s.worked);
  const dxccBands = useApp((s) => s.dxccBands);
  const workedBands = useApp((s) => s.workedBands);
  const contests = useApp((s) => s.contests);
  const activeContestId = useApp((s) => s.activeContestId);
  const ctx: RowContext = useMemo(
    () => ({
      myCall,
      myGrid,
      band,
      dxccScope,
      worked,
      workedBands,
      workedCountries: workedCountries(worked),
      dxccBands,
      heardGrid: (call) => heardRef.current[call]?.grid ?? null,
      contest: activeContest({ contests, activeContestId }),
    }),
    [myCall, myGrid, band, dxccScope, worked, workedBands, dxccBands, contests, activeContestId],
  );
  const derive = useMemo(createRowDeriver, []);
  return useMemo(() => derive(decodes, ctx), [derive, decodes, ctx]);
}

export function BandActivity() {
  const { actions, kind, popouts } = usePage();
  const rows = useRows();
  const filters = useApp((s) => s.filters);
  const shown = useMemo(() => rows.filter((r) => passesFilters(r, filters)), [rows, filters]);
  return (
    <section className="decode-table activity" aria-label="Band Activity">
      <header>
        <h3>Band Activity</h3>
        <span className="toggles">
          <button type="button" aria-pressed={filters.cq} onClick={() => actions.setFilters({ cq: !filters.cq })}>
            CQ
          </button>
          <button type="button" aria-pressed={filters.toMe} onClick={() => actions.setFilters({ toMe: !filters.toMe })}>
            To me
          </button>
          <button type="button" aria-pressed={filters.hideWorked} title="Hide stations already worked" onClick={() => actions.setFilters({ hideWorked: !filters.hideWorked })}>
            New
          </button>
        </span>
        <input
          type="text"
          className="search"
          placeholder="Search"
          aria-label="Search the decodes"
          value={filters.text}
          onChange={(e) => actions.setFilters({ text: e.target.value })}
        />
        <button type="button" onClick={() => actions.clearDecodes()}>
          Clear the list
        </button>
        {kind.popout === null && !kind.remote && (
          <button type="button" title="Open the band activity in a window of its own" onClick={() => void popouts.open("activity")}>
            Pop out
          </button>
        )}
      </header>
      <DecodeList rows={shown} empty={EMPTY_ACTIVITY} />
    </section>
  );
}

export function RxFrequency() {
  const rows = useRows();
  const filters = useApp((s) => s.filters);
  const rxFreq = useApp((s) => s.settings.rx_freq);
  const selected = useApp((s) => s.selectedCall);
  const shown = useMemo(() => rows.filter((r) => inRxTable(r, rxFreq, selected) && passesFilters(r, filters)), [rows, rxFreq, selected, filters]);
  return (
    <section className="decode-table rxfreq" aria-label="Rx frequency">
      <header>
        <h3>Rx frequency</h3>
        <span className="rx-hz" data-testid="rx-hz">
          {rxFreq} Hz
        </span>
      </header>
      <DecodeList rows={shown} empty={EMPTY_RX} />
    </section>
  );
}

function DecodeList({ rows, empty }: { rows: DecodeRow[]; empty: string }) {
  const display = useApp((s) => s.settings.display);
  const showMatches = useApp((s) => s.settings.advanced.show_matches);
  const selected = useApp((s) => s.selectedCall);
  const mode = useApp((s) => s.settings.mode);
  const band = useApp((s) => s.settings.band.name);
  const newestTop = display.table_order === "newest_top";
  const groups = useMemo(() => {
    const g = groupBySlot(rows);
    if (newestTop) {
      g.reverse();
      for (const group of g) group.rows.reverse();
    }
    return g;
  }, [rows, newestTop]);
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);

  // The table follows the newest row only while the user stays at that end.
  useLayoutEffect(() => {
    const el = box.current;
    if (el && following.current) el.scrollTop = newestTop ? 0 : el.scrollHeight;
  }, [groups, newestTop]);
  const onScroll = () => {
    const el = box.current!;
    following.current = newestTop ? el.scrollTop <= 8 : el.scrollHeight - el.scrollTop - el.clientHeight <= 24;
  };

  const style = { "--row-h": `${display.table_font + 5}px`, "--font": `${display.table_font}px`, "--head-font": `${Math.max(10, display.table_font - 3)}px` } as CSSProperties;
  return (
    <div className="decode-scroll" ref={box} onScroll={onScroll} style={style}>
      {rows.length === 0 ? (
        <p className="decode-empty">{empty}</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th className="badge-col" />
              <th>UTC</th>
              <th>dB</th>
              {display.show_dt && <th>DT</th>}
              <th>Hz</th>
              <th>Message</th>
              <th className="country">Country</th>
              <th className="dist">Dist</th>
              <th />
            </tr>
          </thead>
          {groups.map((g) => (
            <tbody key={`${g.slot_ms}|${g.rows[0].key}`}>
              <tr className="slot-head">
                <td colSpan={9}>
                  {slotTime(g.slot, display.time_format)} · {g.mode || mode} · {g.band || band} · {g.rows.length}
                </td>
              </tr>
              {g.rows.map((r) => (
                <Row
                  key={r.key}
                  row={r}
                  selected={r.sender !== null && r.sender === selected}
                  showDt={display.show_dt}
                  showMethod={display.show_method}
                  showMatches={showMatches}
                  timeFormat={display.time_format}
                  units={display.units}
                />
              ))}
            </tbody>
          ))}
        </table>
      )}
    </div>
  );
}

interface RowProps {
  row: DecodeRow;
  selected: boolean;
  showDt: boolean;
  showMethod: boolean;
  showMatches: boolean;
  timeFormat: string;
  units: string;
}

function distance(km: number | null, units: string): string {
  if (km === null) return "";
  return units === "mi" ? `${Math.round(km / 1.609344)} mi` : `${km} km`;
}

const Row = memo(function Row({ row, selected, showDt, showMethod, showMatches, timeFormat, units }: RowProps) {
  const { actions } = usePage();
  const d: TaggedDecode = row.d;
  const snrTone = d.snr >= 0 ? "good" : d.snr <= -20 ? "weak" : "";
  return (
    <tr
      className={`decode ${row.category}${selected ? " selected" : ""}`}
      data-category={row.category}
      title={ROW_HOVER}
      onClick={() => row.sender && actions.selectCall(row.sender, d.freq)}
      onDoubleClick={() => row.sender && actions.callStation(row.sender, row.parsed.grid, d.slot_ms)}
    >
      <td className="badge-col">
        <span className="mode-badge">{d.tag_mode}</span>
      </td>
      <td>{slotTime(d.slot, timeFormat)}</td>
      <td className={`num snr ${snrTone}`}>{d.snr}</td>
      {showDt && <td className="num">{d.dt.toFixed(1)}</td>}
      <td className="num">{Math.round(d.freq)}</td>
      <td className={row.struck ? "msg struck" : "msg"} title={row.struck ? "Worked before: you can still call this station" : undefined}>
        {d.message}
      </td>
      <td className="country" title={row.country ?? undefined}>
        {row.country ?? ""}
      </td>
      <td className="num dist">{distance(row.km, units)}</td>
      <td className="marks">
        {row.newDxcc && <span title={`New DXCC${row.country ? `: ${row.country}` : ""}`}>DXCC</span>}
        {row.newMult && <span title="New multiplier on this band in the running contest">MULT</span>}
        {row.dupe && <span title="Already in the contest log on this band">dupe</span>}
        {row.isNew && row.category !== "worked" && row.category !== "me" && <span title="CQ call from a station you have not worked before">CQ</span>}
        {showMethod && d.ap !== null && <span title={`A-priori decode: ${d.ap}`}>ap</span>}
        {showMethod && d.ap === null && d.method === "osd" && <span title="Recovered by ordered-statistics decoding">osd</span>}
        {showMatches && <span className="matches">{d.matches}</span>}
      </td>
    </tr>
  );
});
