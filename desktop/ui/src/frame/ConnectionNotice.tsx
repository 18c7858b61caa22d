// What the page says about its link to the program: a banner over the browser demonstration, and
// a panel in place of the page once the program refused it or is gone.
import { usePage, useApp } from "./pageContext";

export const DEMO_TEXT =
  "Demonstration — this page is not connected to WYR Decoder. It plays recorded examples, and what you change stays in this browser.";
export const DEMO_HOW_TEXT = "To use the program, open the address it printed when it started: the line with #token=.";

export const NOT_CONNECTED = {
  refused: {
    why: "WYR Decoder is running, but it did not accept this page: the address it was opened with is not the one of this start of the program (it is old, or its key is missing or mistyped).",
    what: "Open the address the program printed when it started — the line with #token= (the line before it has none). If you cannot find it, restart the program and open the address it prints.",
  },
  ended: {
    why: "WYR Decoder is not answering: the program has ended or was closed.",
    what: "Start the program again, then open the address it prints — the line with #token=. This page cannot reconnect by itself, because each start of the program has a key of its own.",
  },
} as const;

export function DemoBanner() {
  const { kind } = usePage();
  if (!kind.demo) return null;
  return (
    <div className="demo-banner" role="note" data-testid="demo-banner">
      <b>{DEMO_TEXT}</b> {DEMO_HOW_TEXT}
    </div>
  );
}

export function NotConnectedPanel() {
  const connection = useApp((s) => s.connection);
  if (connection !== "refused" && connection !== "ended") return null;
  const text = NOT_CONNECTED[connection];
  return (
    <div className="backdrop not-connected-backdrop">
      <div className="modal not-connected" role="alertdialog" aria-modal="true" aria-label="Not connected" data-reason={connection}>
        <h2>Not connected</h2>
        <p className="modal-text">{text.why}</p>
        <p className="modal-text">
          <b>What to do:</b> {text.what}
        </p>
      </div>
    </div>
  );
}
