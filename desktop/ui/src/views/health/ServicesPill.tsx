// The "NOW" strip's "Services" pill: how many integrations have a problem; a click shows their
// list, as the health view has it without the PC's figures.
import { useState } from "react";
import "./health.css";
import { useApp, usePage } from "../../frame/pageContext";
import { useNow } from "../../frame/useNow";
import { servicesPillText, type HealthRow } from "../lookup/serviceStatus";
import { internetEntry } from "./healthEntries";
import { useServiceRows } from "./useIntegrationRows";

export function ServicesPill() {
  const { actions } = usePage();
  const now = useNow(5000);
  const net = useApp((s) => s.net);
  const internet = internetEntry(net, now);
  const rows: HealthRow[] = [{ ...internet, tone: internet.tone ?? "neutral" }, ...useServiceRows(now)];
  const [open, setOpen] = useState(false);
  const text = servicesPillText(rows);
  return (
    <span className="services-pill">
      <button
        type="button"
        className="pill"
        data-tone={text === "Services" ? undefined : "bad"}
        data-testid="services-pill"
        aria-expanded={open}
        title="Status of QRZ, LoTW, eQSL, cluster, PSK Reporter and solar data"
        onClick={() => setOpen(!open)}
      >
        {text}
      </button>
      {open && (
        <div className="services-pop" role="dialog" aria-label="Integration health">
          <h3>Integration health</h3>
          <ul className="health-list">
            {rows.map((row) => (
              <li key={row.label} data-tone={row.tone}>
                <b>{row.label}</b> {row.text}
              </li>
            ))}
          </ul>
          <button
            type="button"
            onClick={() => {
              setOpen(false);
              actions.setView("health");
            }}
          >
            Open the health check
          </button>
        </div>
      )}
    </span>
  );
}
