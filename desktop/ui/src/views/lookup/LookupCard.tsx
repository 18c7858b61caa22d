// Who the station being worked (else the one selected) is, from the lookups switched on; it
// follows the station, asking 300 ms after the last change and dropping answers for another.
import { useEffect, useState } from "react";
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { lookupsOn, type LookupInfo } from "./lookup";

const SETTLE_MS = 300;

export function LookupCard({ compact = false }: { compact?: boolean }) {
  const { actions, bridge } = usePage();
  const services = useApp((s) => s.settings.services);
  const ownCall = useApp((s) => s.settings.station.call.trim().toUpperCase());
  const dx = useApp((s) => s.qso.dx);
  const selected = useApp((s) => s.selectedCall);
  const confirmed = useApp((s) => s.confirmed);
  const subject = (dx ?? selected ?? "").toUpperCase();
  const call = subject !== "" && subject !== ownCall ? subject : null;
  const on = lookupsOn(services);
  const [info, setInfo] = useState<LookupInfo | null>(null);
  const [asking, setAsking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setError(null);
    if (!call || !on) {
      setInfo(null);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      setAsking(true);
      actions.lookupCallsign(call).then(
        (found) => {
          if (!current) return;
          setAsking(false);
          setInfo(found);
          if (!found) setError("not found on the lookup services that are switched on");
        },
        (err) => {
          if (!current) return;
          setAsking(false);
          setError(errorText(err));
        },
      );
    }, SETTLE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [call, on, services.wyrlog_lookup, services.qrz_lookup, services.qrz_user, services.qrz_pass, services.lookup_first]); // eslint-disable-line react-hooks/exhaustive-deps

  const bands = call ? confirmed[call] : undefined;
  return (
    <section className={`lookup-card${compact ? " compact" : ""}`} aria-label="Callsign lookup">
      <h4>{info?.source ?? "Callsign lookup"}</h4>
      {!call && <p>Select a station to see who it is.</p>}
      {call && !on && (
        <p>
          Callsign lookup is switched off.{" "}
          <button type="button" onClick={() => actions.openSettings("services")}>
            Open Online services
          </button>
        </p>
      )}
      {call && on && asking && <p>Looking up {call}…</p>}
      {call && on && error && !asking && <p className="lookup-error">Could not look up {call}: {error}</p>}
      {info && call && on && (
        <div className="lookup-record">
          {info.image_url && <img src={info.image_url} alt="" width={132} height={88} />}
          <div>
            <b>{info.call}</b>
            {info.name && <div>{info.name}</div>}
            {info.address && <div>{info.address}</div>}
            {info.country && <div>{info.country}</div>}
            {info.grid && <div>Grid {info.grid}</div>}
            {info.extra.map((line) => (
              <div key={line}>{line}</div>
            ))}
            <button type="button" className="link-button" onClick={() => void bridge.openLink(info.page).catch(() => undefined)}>
              {info.source} page
            </button>
            {bands && <div className="cs-good">Confirmed on {bands.join(", ")}</div>}
          </div>
        </div>
      )}
    </section>
  );
}
