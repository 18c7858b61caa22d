// The "Help and support" page: the tickets of a linked computer, or the sign-in page with the
// ticket form in save mode when there is no link.

import { useCallback, useEffect, useRef, useState } from "react";
import { usePage } from "../../frame/pageContext";
import { AccountPanel, PrivacyNote } from "../phone/AccountPanel";
import type { SupportCallError } from "./commands";
import { copyText } from "./describe";
import { ContactLines, StatusBadge, SupportErrorCard, useDescription } from "./parts";
import { asSupportError } from "./sending";
import { TicketForm } from "./TicketForm";
import { formatTicketTime, type TicketSummary } from "./tickets";
import { TicketView } from "./TicketView";
import "./support.css";

type Shown = { page: "list" } | { page: "new" } | { page: "ticket"; id: number };

export function SupportView() {
  const { bridge } = usePage();
  const [paired, setPaired] = useState<boolean | null>(null);
  useEffect(() => {
    let shown = true;
    bridge.supportPaired().then(
      (p) => shown && setPaired(p),
      () => shown && setPaired(false),
    );
    return () => void (shown = false);
  }, [bridge]);

  return (
    <section className="support-view" data-view="support" aria-label="Help and support">
      {paired === null ? <p className="support-dim">Loading…</p> : paired ? <TicketPages /> : <SignInPage onLinked={() => setPaired(true)} />}
    </section>
  );
}

function SignInPage({ onLinked }: { onLinked: () => void }) {
  const { actions } = usePage();
  const { deviceLine } = useDescription();
  const copyInfo = async () => {
    if (await copyText(deviceLine())) actions.toast("ok", "Copied the support info. Paste it into your email.");
    else actions.toast("error", "Could not copy.");
  };
  return (
    <div className="support-page" data-testid="support-signin">
      <h2>Help and support</h2>
      <PrivacyNote />
      <div className="support-card">
        <h3>Sign in or create a free account</h3>
        <p className="support-dim">Same account as WYR Remote and the website. Once signed in, tickets go straight to us and you can follow replies here.</p>
        <AccountPanel onLinked={onLinked} />
      </div>
      <TicketForm offline />
      <div className="support-card">
        <p>Pair a phone and tickets go straight to us and you can follow their progress here.</p>
        <div className="support-row">
          <button type="button" onClick={() => actions.setView("app")}>
            Pair a phone
          </button>
          <button type="button" onClick={() => void copyInfo()}>
            Copy support info
          </button>
        </div>
        <hr />
        <ContactLines />
      </div>
    </div>
  );
}

function TicketPages() {
  const { bridge } = usePage();
  const [shown, setShown] = useState<Shown>({ page: "list" });
  const [tickets, setTickets] = useState<TicketSummary[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<SupportCallError | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const load = useCallback(() => {
    setError(null);
    setLoading(true);
    bridge
      .supportList()
      .then(
        (list) => mounted.current && setTickets(list as unknown as TicketSummary[]),
        (e: unknown) => mounted.current && setError(asSupportError(e, false)),
      )
      .finally(() => mounted.current && setLoading(false));
  }, [bridge]);
  useEffect(load, [load]);

  const toList = () => {
    setShown({ page: "list" });
    load();
  };
  if (shown.page === "new")
    return (
      <TicketForm
        onBack={() => setShown({ page: "list" })}
        onSent={(id) => {
          load();
          setShown({ page: "ticket", id });
        }}
      />
    );
  if (shown.page === "ticket") return <TicketView id={shown.id} onBack={toList} />;
  return (
    <div className="support-page" data-testid="support-list">
      <div className="support-head">
        <h2>Help and support</h2>
        <button type="button" className="chip support-refresh" data-spinning={loading} disabled={loading} onClick={load}>
          <span className="support-refresh-icon" aria-hidden="true">
            ⟳
          </span>{" "}
          Refresh
        </button>
        <button type="button" className="primary" onClick={() => setShown({ page: "new" })}>
          Create a ticket
        </button>
      </div>
      <PrivacyNote />
      {error && <SupportErrorCard err={error} onRetry={load} />}
      {tickets?.length === 0 && <p className="support-dim">No tickets yet. Press Create a ticket if something is wrong or you have a question.</p>}
      {tickets && tickets.length > 0 && (
        <ul className="support-tickets">
          {tickets.map((t) => (
            <li key={t.id}>
              <button type="button" className="support-ticket-row" onClick={() => setShown({ page: "ticket", id: t.id })}>
                <span className="support-number">#{t.id}</span>
                <span className="support-subject">{t.subject}</span>
                <span className="support-time">{formatTicketTime(t.updated_at)}</span>
                <StatusBadge status={t.status ?? ""} />
                <span aria-hidden="true">›</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="support-card">
        <ContactLines />
      </div>
    </div>
  );
}
