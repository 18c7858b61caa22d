// What stands above the views: the toasts, the close confirmation and the frame's questions.
import { useEffect, useRef } from "react";
import { WHATS_NEW_SEEN_KEY } from "../app/page";
import { closeQuestionText } from "../app/screenHealth";
import { usePage, useApp } from "./pageContext";

export function Toasts() {
  const { actions } = usePage();
  const toasts = useApp((s) => s.toasts);
  return (
    <div className="toasts" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} className="toast" data-kind={t.kind} role={t.kind === "error" ? "alert" : "status"}>
          <span>{t.text}</span>
          <button type="button" aria-label="Close" onClick={() => actions.dismissToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}

interface ModalProps {
  title: string;
  text: React.ReactNode;
  onCancel: () => void;
  children: React.ReactNode;
}

// A modal whose default (or else first) button has the focus; Escape and a click beside it cancel.
function Modal({ title, text, onCancel, children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The button a dialog marks as its default takes the focus, else its first.
    (box.current?.querySelector<HTMLButtonElement>("button[data-default]") ?? box.current?.querySelector("button"))?.focus();
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onCancel();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onCancel]);
  return (
    <div className="backdrop" onClick={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="modal" role="dialog" aria-modal="true" aria-label={title} ref={box}>
        <h2>{title}</h2>
        <div className="modal-text">{text}</div>
        <div className="modal-buttons">{children}</div>
      </div>
    </div>
  );
}

export function CloseDialog() {
  const { close } = usePage();
  const open = useApp((s) => s.closeConfirm);
  const transmitting = useApp((s) => s.tx?.state === "tx");
  if (!open) return null;
  return (
    <Modal title="Close — Are you sure?" text={closeQuestionText(transmitting)} onCancel={close.no}>
      <button type="button" onClick={close.no}>
        No
      </button>
      <button type="button" onClick={() => void close.yes()}>
        Yes
      </button>
    </Modal>
  );
}

export function QuestionDialog() {
  const question = useApp((s) => s.question);
  if (!question) return null;
  const no = () => question.answer(false);
  return (
    <Modal title={question.title} text={question.text} onCancel={no}>
      {question.okOnly ? (
        <button type="button" onClick={() => question.answer(true)}>
          OK
        </button>
      ) : (
        <>
          <button type="button" onClick={no}>
            {question.buttons?.[0] ?? "No"}
          </button>
          <button type="button" onClick={() => question.answer(true)}>
            {question.buttons?.[1] ?? "Yes"}
          </button>
        </>
      )}
    </Modal>
  );
}

const UPDATE_TEXT = (latest: string) =>
  `A new version (${latest}) of WYR Decoder is available. Install now opens the download page in your web browser. ` +
  "Install later closes this; the Update available button stays at the top until you update.";

export function UpdateDialog() {
  const { store, bridge } = usePage();
  const dialog = useApp((s) => s.updateDialog);
  if (!dialog) return null;
  const close = () => store.set({ updateDialog: null });
  if (dialog.kind === "update") {
    return (
      <Modal title="Update available" text={UPDATE_TEXT(dialog.latest)} onCancel={close}>
        <button type="button" onClick={close}>
          Install later
        </button>
        <button
          type="button"
          data-default
          onClick={() => {
            void bridge.openDownloadPage().catch(() => undefined);
            close();
          }}
        >
          Install now
        </button>
      </Modal>
    );
  }
  const acknowledge = () => {
    window.localStorage.setItem(WHATS_NEW_SEEN_KEY, dialog.version);
    close();
  };
  return (
    <Modal
      title={`What's new in WYR Decoder ${dialog.version}`}
      text={
        // The publisher's lines as plain text, one paragraph each; never read as HTML.
        <div className="whats-new">
          {dialog.notes.map((line, i) => (
            <p key={i}>{line}</p>
          ))}
        </div>
      }
      onCancel={close}
    >
      <button type="button" onClick={acknowledge}>
        OK
      </button>
    </Modal>
  );
}
