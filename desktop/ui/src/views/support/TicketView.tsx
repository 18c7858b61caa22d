// One ticket with its notes, a reply box and a way to add the newest logs.

import { useCallback, useEffect, useRef, useState } from "react";
import { usePage } from "../../frame/pageContext";
import type { SupportCallError } from "./commands";
import { StatusBadge, SupportErrorCard, useDescription } from "./parts";
import { asSupportError } from "./sending";
import { canAddLogs, categoryLabel, formatTicketTime, TICKET_LIMITS, type Ticket } from "./tickets";

export function TicketView({ id, onBack }: { id: number; onBack: () => void }) {
  const { bridge, actions } = usePage();
  const { debugLog } = useDescription();
  const [ticket, setTicket] = useState<Ticket | null>(null);
  const [error, setError] = useState<SupportCallError | null>(null);
  const [reply, setReply] = useState("");
  const [busy, setBusy] = useState(false);
  const shown = useRef(true);
  useEffect(() => () => void (shown.current = false), []);

  const load = useCallback(() => {
    setError(null);
    bridge.supportGet(id).then(
      (t) => shown.current && setTicket(t as unknown as Ticket),
      (e: unknown) => shown.current && setError(asSupportError(e, false)),
    );
  }, [bridge, id]);
  useEffect(load, [load]);

  const files = ticket?.files ?? [];
  const logsPossible = canAddLogs(files.length);

  async function addLogs() {
    setBusy(true);
    try {
      await bridge.supportUploadLog(id, await debugLog());
      actions.toast("ok", "Logs added to the ticket.");
      load();
    } catch (e) {
      actions.toast("error", `The logs did not upload: ${asSupportError(e, false).message}`);
    } finally {
      if (shown.current) setBusy(false);
    }
  }

  async function sendReply() {
    setBusy(true);
    try {
      await bridge.supportReply(id, reply.trim());
      if (shown.current) setReply("");
      load();
    } catch (e) {
      actions.toast("error", asSupportError(e, false).message);
    } finally {
      if (shown.current) setBusy(false);
    }
  }

  return (
    <div className="support-page" data-testid="support-ticket">
      <div className="support-head">
        <button type="button" className="chip" onClick={onBack}>
          Back
        </button>
        <h2>
          #{id} {ticket?.subject ?? ""}
        </h2>
        {ticket?.status !== undefined && <StatusBadge status={ticket.status} />}
        <button type="button" className="chip" onClick={load}>
          Refresh
        </button>
      </div>
      {error && <SupportErrorCard err={error} onRetry={load} />}
      {ticket && (
        <>
          <div className="support-card">
            <p className="support-dim">
              {categoryLabel(ticket.category ?? "")} · {formatTicketTime(ticket.created_at)}
            </p>
            <p className="support-text">{ticket.body}</p>
            {files.length > 0 && <p className="support-dim">Attached: {files.map((f) => `${f.name} (${f.kind})`).join(", ")}</p>}
          </div>
          {(ticket.notes ?? []).map((note, i) => {
            const maker = note.author === "admin";
            return (
              <div key={i} className="support-card support-note" data-maker={maker}>
                <p className="support-dim">
                  {maker ? "WYR support" : "You"} · {formatTicketTime(note.at)}
                </p>
                <p className="support-text">{note.body}</p>
              </div>
            );
          })}
          <div className="support-card">
            <textarea
              className="support-input"
              rows={4}
              maxLength={TICKET_LIMITS.reply}
              placeholder={ticket.status === "closed" ? "A reply reopens this ticket" : "Write a reply"}
              value={reply}
              onChange={(e) => setReply(e.target.value)}
            />
            <div className="support-row">
              <button
                type="button"
                disabled={busy || !logsPossible}
                title={logsPossible ? "Send the newest logs with this ticket" : `A ticket can hold ${TICKET_LIMITS.files} files`}
                onClick={() => void addLogs()}
              >
                Add logs to this ticket
              </button>
              <button type="button" className="primary" disabled={busy || reply.trim() === ""} onClick={() => void sendReply()}>
                Reply
              </button>
            </div>
          </div>
        </>
      )}
    </div>
  );
}
