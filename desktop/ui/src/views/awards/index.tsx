// The awards view: running totals of countries, bands, grids, fields, confirmations, states and
// WAB squares, and the certificates of the levels reached.
import { useMemo, useState } from "react";
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { entityList } from "../log/dxcc/dxcc";
import { BAND_NAMES } from "../transmit/bandPlan";
import { awardTotals, confirmedCountries, countFields, entityBands, FIVE_BANDS, US_STATES, WAB_TIERS, workedAllBritain, workedAllStates } from "./awards";
import { saveCertificate } from "./saveCertificate";
import "./awards.css";

function Card({ label, figure, target, note }: { label: string; figure: number; target: number; note: string }) {
  return (
    <div className={figure >= target ? "award-card done" : "award-card"} aria-label={label}>
      <small>{label}</small>
      <div>
        <b>{figure.toLocaleString()}</b> / {target.toLocaleString()}
      </div>
      <div className="award-bar">
        <span style={{ width: `${Math.min(100, (figure / target) * 100)}%` }} />
      </div>
      <span className="award-note">{note}</span>
    </div>
  );
}

interface Level {
  name: string;
  threshold: number;
  detail: string;
}

function CertificateBlock({ award, unit, figure, levels }: { award: string; unit: string; figure: number; levels: Level[] }) {
  const { bridge, actions } = usePage();
  const station = useApp((s) => s.settings.station);
  const call = station.call.trim().toUpperCase();
  const [making, setMaking] = useState<string | null>(null);
  const make = async (level: Level, format: "png" | "pdf") => {
    setMaking(`${level.name}:${format}`);
    try {
      const path = await saveCertificate(bridge, { awardName: award, tierName: level.name, callsign: call, grid: station.grid.trim().toUpperCase(), detail: level.detail }, format);
      actions.toast("ok", `Certificate saved: ${path}`);
    } catch (e) {
      actions.toast("error", `Could not make the certificate: ${errorText(e).replace(/^Error: /, "")}`);
    } finally {
      setMaking(null);
    }
  };
  return (
    <div className="certificate-block">
      <h4>{award} certificates</h4>
      {call === "" && <p className="award-note">Set your callsign in Settings to make certificates.</p>}
      {levels.map((l) => {
        const reached = figure >= l.threshold;
        return (
          <div key={l.name || award} className="certificate-level">
            <span>{l.name || award}</span>
            <div className={reached ? "award-bar reached" : "award-bar"}>
              <span style={{ width: `${Math.min(100, (figure / l.threshold) * 100)}%` }} />
            </div>
            <span>{reached ? "reached" : `${figure} / ${l.threshold} ${unit}`}</span>
            {(["png", "pdf"] as const).map((f) => (
              <button
                key={f}
                type="button"
                disabled={!reached || call === "" || making !== null}
                title={f === "png" ? "Save as an A4 picture (PNG)" : "Save as a one-page A4 PDF"}
                onClick={() => void make(l, f)}
              >
                {making === `${l.name}:${f}` ? "Making…" : f.toUpperCase()}
              </button>
            ))}
          </div>
        );
      })}
    </div>
  );
}

export function AwardsView() {
  const worked = useApp((s) => s.worked);
  const dxccBands = useApp((s) => s.dxccBands);
  const workedGrids = useApp((s) => s.workedGrids);
  const log = useApp((s) => s.log);
  const confirmed = useApp((s) => s.confirmed);
  const confirmedStates = useApp((s) => s.confirmedStates);
  const [filter, setFilter] = useState("");
  const f = useMemo(() => {
    const entities = entityBands(dxccBands, Object.keys(worked));
    const totals = awardTotals(entities, BAND_NAMES);
    const grids = Object.keys(workedGrids);
    const logGrids = log.filter((q) => !q.simulated && q.grid).map((q) => q.grid.toUpperCase());
    return {
      entities,
      totals,
      grids: grids.length,
      fields: countFields(grids),
      confirmed: confirmedCountries(Object.keys(confirmed)),
      was: workedAllStates(confirmedStates),
      wab: workedAllBritain([...grids, ...logGrids]),
    };
  }, [worked, dxccBands, workedGrids, log, confirmed, confirmedStates]);
  const anyConfirmed = Object.keys(confirmed).length > 0;
  const nextWab = WAB_TIERS.find((t) => f.wab < t.threshold);
  const closest = [...f.entities]
    .filter(([name, bands]) => FIVE_BANDS.some((b) => !bands.has(b)) && name.toUpperCase().includes(filter.toUpperCase()))
    .sort((a, b) => FIVE_BANDS.filter((x) => b[1].has(x)).length - FIVE_BANDS.filter((x) => a[1].has(x)).length || a[0].localeCompare(b[0]));
  const total = f.totals.names.length;
  return (
    <div className="awards-view">
      <div className="award-cards five">
        <Card label="Countries" figure={total} target={100} note={`${entityList.length} in the prefix table`} />
        <Card label="Challenge" figure={f.totals.challenge} target={1000} note="country + band slots (160-6 m, not 60 m)" />
        <Card label="5-band" figure={f.totals.fiveBand} target={100} note="countries on 80 40 20 15 10 m" />
        <Card label="Grids" figure={f.grids} target={100} note="4-character squares (VUCC)" />
        <Card label="Fields" figure={f.fields} target={324} note="Maidenhead fields" />
      </div>
      <div className="award-cards three">
        <Card label="Confirmed countries" figure={f.confirmed} target={100} note={anyConfirmed ? "by QRZ, LoTW or eQSL" : "Update confirmations in Settings, Online services"} />
        <Card
          label="Worked All States"
          figure={f.was}
          target={50}
          note={f.was > 0 || anyConfirmed ? "states with a confirmed contact" : "needs confirmations that carry the state"}
        />
        <Card
          label="Worked All Britain"
          figure={f.wab}
          target={nextWab?.threshold ?? 1800}
          note={nextWab ? `estimate from 4-character grids, next level ${nextWab.name}` : "Sapphire level reached (estimate)"}
        />
      </div>
      <section className="award-panel">
        <h4>Worked All States · {f.was} / 50</h4>
        <div className="state-chips">
          {US_STATES.map(([code, name]) => {
            const calls = confirmedStates[code] ?? [];
            return (
              <span key={code} className={calls.length > 0 ? "chip on" : "chip"} title={calls.length > 0 ? `${name}: ${calls.slice(0, 4).join(", ")}` : name}>
                {code}
              </span>
            );
          })}
        </div>
        <p className="award-note">
          A state shows once a confirmation from QRZ or LoTW carries it. FT8 exchanges do not include the state, and a grid square does not follow state lines, so
          nothing is guessed.
        </p>
      </section>
      <section className="award-panel">
        <h4>Certificates</h4>
        <div className="certificate-blocks">
          <CertificateBlock award="Worked All States" unit="states" figure={f.was} levels={[{ name: "", threshold: 50, detail: `${f.was} of 50 US states confirmed` }]} />
          <CertificateBlock
            award="Worked All Britain"
            unit="squares"
            figure={f.wab}
            levels={WAB_TIERS.map((t) => ({ name: t.name, threshold: t.threshold, detail: `${f.wab.toLocaleString()} WAB squares worked` }))}
          />
          <CertificateBlock
            award="Countries Confirmed"
            unit="countries"
            figure={f.confirmed}
            levels={[100, 150, 200].map((n) => ({ name: `${n} countries`, threshold: n, detail: `${f.confirmed} countries confirmed` }))}
          />
        </div>
        <p className="award-note">
          Saved as an A4 picture (PNG) or a one-page A4 PDF, whichever button you press. These certificates come from this program, not from the ARRL or the RSGB, and
          &quot;countries&quot; follow this program&apos;s own prefix table rather than the official DXCC list.
        </p>
      </section>
      {total === 0 && f.grids === 0 ? (
        <section className="award-panel">
          <h4>Nothing logged yet</h4>
          <p className="award-note">
            Link a log in Settings, Logging &amp; reporting (Quorvane Dashboard&apos;s log works), use the Log screen&apos;s import button, or make contacts here, and the
            totals fill in.
          </p>
        </section>
      ) : (
        <div className="award-two">
          <section className="award-panel">
            <h4>Countries by band</h4>
            {BAND_NAMES.map((b) => (
              <div key={b} className="band-row">
                <span>{b}</span>
                <div className="award-bar">
                  <span style={{ width: `${total > 0 ? (f.totals.perBand[b] / total) * 100 : 0}%` }} />
                </div>
                <span className={f.totals.perBand[b] > 0 ? "good" : undefined}>
                  {f.totals.perBand[b]} / {total}
                </span>
              </div>
            ))}
          </section>
          <section className="award-panel">
            <h4>
              Closest to 5-band · {closest.length} <input value={filter} placeholder="Filter" onChange={(e) => setFilter(e.target.value)} />
            </h4>
            {closest.length === 0 && <p className="award-note">Every country worked so far is already on all five bands.</p>}
            {closest.slice(0, 200).map(([name, bands]) => (
              <div key={name} className="five-row">
                <span>{name}</span>
                {FIVE_BANDS.map((b) => (
                  <span key={b} className={bands.has(b) ? "chip on" : "chip"}>
                    {b.replace("m", "")}
                  </span>
                ))}
              </div>
            ))}
          </section>
        </div>
      )}
      <p className="award-note">Countries come from a callsign prefix table, so treat these as running totals, not figures to submit.</p>
    </div>
  );
}
