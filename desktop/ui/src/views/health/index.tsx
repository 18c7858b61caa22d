import { useEffect, useState } from "react";
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { useNow } from "../../frame/useNow";
import { agoText, internetEntry, systemEntries, type HealthEntry } from "./healthEntries";
import { useServiceRows } from "./useIntegrationRows";

const POLL_MS = 3000;

type Figures = { entries: HealthEntry[] } | { problem: string } | null;

// The program's links to the outside; "Check now" tests every online service that is set up, asks
// PSK Reporter again and connects the automatic cluster nodes that are idle.
function Integrations() {
  const { actions } = usePage();
  const now = useNow(5000);
  const [checking, setChecking] = useState(false);
  const [checkedAt, setCheckedAt] = useState<number | null>(null);
  const lines = useServiceRows(now);
  const check = async () => {
    setChecking(true);
    try {
      await actions.checkServices();
    } finally {
      setChecking(false);
      setCheckedAt(Date.now());
    }
  };
  return (
    <>
      <h3>
        Integration health{" "}
        <button type="button" disabled={checking} title="Test every online service you have set up, and ask PSK Reporter again" onClick={() => void check()}>
          {checking ? "Checking…" : "Check now"}
        </button>
        {checkedAt !== null && <small> Checked {agoText(now - checkedAt)}</small>}
      </h3>
      <ul className="health-list" aria-label="Integrations">
        {lines.map((line) => (
          <li key={line.label} data-tone={line.tone}>
            <b>{line.label}</b> {line.text}
          </li>
        ))}
      </ul>
    </>
  );
}

// The PC's load and the program's share, asked again every 3 s while the view is open, and the
// internet connection as the main window's checks found it.
export function HealthView() {
  const { bridge } = usePage();
  const [figures, setFigures] = useState<Figures>(null);
  const net = useApp((s) => s.net);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    let open = true;
    const ask = () =>
      bridge.sysStats().then(
        (s) => open && setFigures({ entries: systemEntries(s) }),
        (err) => open && setFigures({ problem: errorText(err) }),
      );
    void ask();
    const timer = setInterval(() => {
      setNow(Date.now());
      void ask();
    }, POLL_MS);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, [bridge]);

  const internet = internetEntry(net, now);
  return (
    <section className="health" data-view="health">
      <h3>Connection</h3>
      <ul className="health-list">
        <li data-tone={internet.tone ?? undefined} data-testid="health-internet">
          <b>{internet.label}</b> {internet.text}
        </li>
      </ul>
      <h3>System</h3>
      {figures === null && <p>Loading…</p>}
      {figures !== null && "problem" in figures && <p className="health-problem">{figures.problem}</p>}
      {figures !== null && "entries" in figures && (
        <ul className="health-list">
          {figures.entries.map((e) => (
            <li key={e.label} data-tone={e.tone}>
              <b>{e.label}</b> {e.text}
            </li>
          ))}
        </ul>
      )}
      <Integrations />
    </section>
  );
}
