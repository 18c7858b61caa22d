// The form that opens a ticket and uploads its attachments, or in save mode writes the same as a
// support package and prepares an e-mail.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../../app/call";
import { usePage } from "../../frame/pageContext";
import { useMakerPages } from "../phone/makerPages";
import type { SupportCallError } from "./commands";
import { ticketMailLink } from "./describe";
import { SupportErrorCard, useDescription } from "./parts";
import { captureWindowShot, loadPickedPicture, type Picture } from "./picture";
import { asSupportError, failuresText, retryAttachments, savePackage, sendTicket, type Attachments, type TicketDraft, type UploadFailure } from "./sending";
import { canSendTicket, TICKET_CATEGORIES, TICKET_LIMITS } from "./tickets";

const PREVIEW_LINES = 60;
const allAttachments = (on: boolean): Attachments => ({ screenshot: on, logs: on, crash: on, diagnostics: on });

export function TicketForm({ onBack, onSent, offline = false }: { onBack?: () => void; onSent?: (id: number) => void; offline?: boolean }) {
  const { bridge, actions } = usePage();
  const describe = useDescription();
  const { supportAddress } = useMakerPages();
  const [category, setCategory] = useState("bug");
  const [title, setTitle] = useState("");
  const [text, setText] = useState("");
  const [attach, setAttach] = useState<Attachments>(allAttachments(true));
  const [picture, setPicture] = useState<Picture | null>(null);
  const [shotMessage, setShotMessage] = useState<string | null>(null);
  const [showSent, setShowSent] = useState(false);
  const [preview, setPreview] = useState<string | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [error, setError] = useState<SupportCallError | null>(null);
  const [created, setCreated] = useState<number | null>(null);
  const [failures, setFailures] = useState<UploadFailure[]>([]);
  const [saved, setSaved] = useState<string | null>(null);
  const shown = useRef(true);
  const picker = useRef<HTMLInputElement>(null);
  useEffect(() => () => void (shown.current = false), []);
  const locked = created !== null;
  const busy = progress !== null;

  const chooseCategory = (value: string) => {
    setCategory(value);
    if (!locked) setAttach(allAttachments(value === "bug"));
  };

  const [capturing, setCapturing] = useState(false);
  useEffect(() => {
    if (!attach.screenshot || picture || shotMessage !== null || capturing) return;
    setCapturing(true);
    captureWindowShot()
      .then(
        (p) => shown.current && setPicture(p),
        (e: unknown) => {
          if (!shown.current) return;
          setPicture(null);
          setShotMessage(`Could not take a screenshot (${errorText(e)}). You can pick a picture instead.`);
        },
      )
      .finally(() => shown.current && setCapturing(false));
  }, [attach.screenshot, picture, shotMessage, capturing]);
  const retake = () => {
    setPicture(null);
    setShotMessage(null);
  };

  const openSent = (open: boolean) => {
    setShowSent(open);
    if (!open) return;
    describe
      .debugLog()
      .then((log) => bridge.supportLogPreview(log))
      .then((answer) => shown.current && setPreview(String(answer ?? "").split("\n").slice(0, PREVIEW_LINES).join("\n")))
      .catch(() => shown.current && setPreview("(the log could not be prepared)"));
  };

  const draft = (): TicketDraft => ({ category, title, text, deviceLine: describe.deviceLine(), attach, picture });
  const progressIfShown = (p: string | null) => shown.current && setProgress(p);
  const mail = () =>
    bridge
      .openLink(ticketMailLink(supportAddress, category, title.trim(), text, describe.deviceLine()))
      .catch((e: unknown) => actions.toast("error", `Could not open your email program: ${errorText(e)}`));

  async function send(retrying: UploadFailure[] = []) {
    setError(null);
    setFailures([]);
    const sent = retrying.length > 0 ? { ...draft(), attach: retryAttachments(retrying) } : draft();
    try {
      const result = await sendTicket(sent, created, {
        ...describe,
        create: (...a) => bridge.supportCreate(...a),
        uploadScreenshot: (...a) => bridge.supportUploadScreenshot(...a),
        uploadLog: (...a) => bridge.supportUploadLog(...a),
        uploadText: (...a) => bridge.supportUploadText(...a),
        progress: progressIfShown,
        created: (id) => shown.current && setCreated(id),
      });
      if (!shown.current) return;
      if (result.failures.length > 0) setFailures(result.failures);
      else {
        actions.toast("ok", `Ticket #${result.id} sent. We'll email you when its status changes.`);
        onSent?.(result.id);
      }
    } catch (e) {
      if (shown.current) setError(asSupportError(e, true));
    }
  }

  async function save() {
    setError(null);
    setProgress("Saving your ticket…");
    try {
      const path = await savePackage(draft(), { ...describe, save: (...a) => bridge.supportSavePackage(...a) });
      if (!shown.current) return;
      setSaved(path);
      void mail();
    } catch (e) {
      if (shown.current) setError(asSupportError(e, false));
    } finally {
      progressIfShown(null);
    }
  }

  async function pick(file: File | undefined) {
    if (!file) return;
    try {
      const p = await loadPickedPicture(file);
      if (!shown.current) return;
      setPicture(p);
      setShotMessage(null);
    } catch (e) {
      if (shown.current) setShotMessage(errorText(e));
    }
  }

  const switchOf = (key: keyof Attachments, label: string, note?: string) => (
    <label className="support-switch">
      <input type="checkbox" checked={attach[key]} disabled={locked} onChange={(e) => setAttach({ ...attach, [key]: e.target.checked })} />
      {label}
      {note && <span className="support-dim"> {note}</span>}
    </label>
  );

  const sendable = canSendTicket(title, text) && !busy && failures.length === 0;
  return (
    <div className="support-page support-form" data-testid="ticket-form">
      <div className="support-head">
        {!offline && (
          <button type="button" className="chip" disabled={busy} onClick={onBack}>
            Back
          </button>
        )}
        <h2>Create a ticket</h2>
      </div>
      <label className="support-field">
        Type
        <select value={category} disabled={locked} onChange={(e) => chooseCategory(e.target.value)}>
          {TICKET_CATEGORIES.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <label className="support-field">
        Short title
        <input
          className="support-input"
          value={title}
          disabled={locked}
          maxLength={TICKET_LIMITS.subjectMax}
          placeholder="For example: Waterfall freezes on 40m"
          onChange={(e) => setTitle(e.target.value)}
        />
      </label>
      <label className="support-field">
        What happened? What did you expect?
        <textarea className="support-input" rows={6} value={text} disabled={locked} maxLength={TICKET_LIMITS.bodyMax} onChange={(e) => setText(e.target.value)} />
        <span className="support-dim">
          {text.trim().length} / {TICKET_LIMITS.bodyMax} (at least {TICKET_LIMITS.bodyMin})
        </span>
      </label>
      {switchOf("screenshot", "Attach a screenshot of the Decoder")}
      {attach.screenshot && (
        <div className="support-shot">
          {picture ? (
            <img src={picture.dataUrl} alt="The screenshot that goes with the ticket" />
          ) : (
            <span className="support-dim">{shotMessage ?? "Taking a screenshot…"}</span>
          )}
          {picture && shotMessage && <span className="support-dim">{shotMessage}</span>}
          <button type="button" className="chip" disabled={locked || capturing} onClick={retake}>
            Retake
          </button>
          <button type="button" className="chip" disabled={locked} onClick={() => picker.current?.click()}>
            Pick a picture
          </button>
          <input ref={picker} type="file" hidden accept="image/png,image/jpeg,image/webp" onChange={(e) => void pick(e.target.files?.[0])} />
        </div>
      )}
      {switchOf("logs", "Attach debug logs", "Logs help us find the problem. They don't include your passwords or keys.")}
      {switchOf("crash", "Attach the crash log (.txt)")}
      {switchOf("diagnostics", "Attach the diagnostics log (.txt)", "The same files as the Export crash log and Export diagnostics buttons in Settings, attached for you.")}
      <details className="support-sent" open={showSent} onToggle={(e) => openSent(e.currentTarget.open)}>
        <summary>What we'll send</summary>
        <ul>
          <li>
            <b>Device info</b> (always sent): {describe.deviceLine()}
          </li>
          <li>
            <b>Your text</b> and the type of ticket.
          </li>
          {attach.screenshot && (
            <li>
              <b>Screenshot</b> of this window (up to about 1600 px wide).
            </li>
          )}
          {attach.logs && (
            <li>
              <b>Debug log</b> (newest ~1500 lines; passwords, keys, email addresses and Wi-Fi names are replaced with [removed]). First lines:
              <pre className="support-preview">{preview ?? "Preparing…"}</pre>
            </li>
          )}
          {attach.crash && (
            <li>
              <b>Crash log</b> (crash-log.txt): the program's own log since it was installed, with passwords, keys and email addresses removed.
            </li>
          )}
          {attach.diagnostics && (
            <li>
              <b>Diagnostics</b> (diagnostics.txt): radio and program settings, window health and the last 300 log lines.
            </li>
          )}
          <li>Your QSO log and contacts are never sent.</li>
        </ul>
      </details>
      {error && <SupportErrorCard err={error} onRetry={() => void (offline ? save() : send())} />}
      {failures.length > 0 && created !== null && (
        <div className="support-card support-amber" role="alert">
          <p>{failuresText(created, failures)}</p>
          <div className="support-row">
            <button type="button" onClick={() => void send(failures)}>
              Retry
            </button>
            <button type="button" onClick={() => onSent?.(created)}>
              Open the ticket without them
            </button>
          </div>
        </div>
      )}
      {saved !== null && (
        <div className="support-card support-saved" data-testid="support-saved">
          <p>
            Saved. The folder with your text, log and screenshot is open, and an email to {supportAddress} is ready: attach the files from the
            folder and send it.
          </p>
          <p className="support-dim">{saved}</p>
          <button type="button" onClick={() => void mail()}>
            Open the email again
          </button>
        </div>
      )}
      <div className="support-foot">
        {progress && <span className="support-dim">{progress}</span>}
        <button type="button" className="primary" disabled={!sendable} onClick={() => void (offline ? save() : send())}>
          {offline ? "Create ticket and email" : "Send ticket"}
        </button>
      </div>
    </div>
  );
}
