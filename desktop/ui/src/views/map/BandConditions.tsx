// The live map's "Band conditions" panel.
import { useApp } from "../../frame/pageContext";
import { bandBars, isDaytime, solarLine } from "./bandConditions";
import type { LatLon } from "./geo";

const TONE_COLOUR = { bad: "var(--bad)", warn: "var(--warn)", ok: "#3ddc84" } as const;

export function BandConditions({ me, now }: { me: LatLon | null; now: number }) {
  const solar = useApp((s) => s.solar);
  const band = useApp((s) => s.settings.band.name);
  const heard = useApp((s) => s.lastSlot?.count ?? 0);
  const day = me ? isDaytime(me, now) : null;
  const bars = bandBars({ solar, night: day === false, currentBand: band, heard });
  return (
    <div className="map-panel map-bands" id="bands-live" aria-label="Band conditions">
      <h4>Band conditions</h4>
      {solar ? (
        <div title={`From the solar-data feed${solar.updated ? `, updated ${solar.updated}` : ""}`}>{solarLine(solar, day)}</div>
      ) : (
        <small>Solar data not available yet.</small>
      )}
      {bars.map((b) => (
        <div key={b.band} className="map-band" data-current={b.current}>
          <span>{b.band}</span>
          <span className="map-band-bar">
            <i style={{ width: `${b.fill * 100}%`, background: b.tone ? TONE_COLOUR[b.tone] : "var(--dim)" }} />
          </span>
          <span className="map-band-pill">{b.label}</span>
        </div>
      ))}
      <small>Bars show the forecast; the band you are on shows how many stations you heard in the last slot.</small>
    </div>
  );
}
