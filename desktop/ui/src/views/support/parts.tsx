// The small pieces the support pages share: the error card, the contact lines, the status badge,
// and the texts that describe this computer, read from the store when they are needed.

import { errorText } from "../../app/call";
import { usePage } from "../../frame/pageContext";
import { useMakerPages } from "../phone/makerPages";
import { windowReport } from "../transmit/rigControl";
import type { SupportCallError } from "./commands";
import { buildDebugLog, copyText, deviceInfoLine, radioSettingsSummary, supportMailLink } from "./describe";
import { statusLabel } from "./tickets";

const userAgent = () => (typeof navigator !== "undefined" ? navigator.userAgent : "");

export function useDescription() {
  const { bridge, store } = usePage();
  return {
    deviceLine: () => deviceInfoLine(store.get(), userAgent()),
    debugLog: () =>
      buildDebugLog({ state: store.get(), userAgent: userAgent(), now: new Date(), listAudio: () => bridge.listAudio(), health: windowReport }),
    crashLog: () => bridge.crashLogText(),
    diagnostics: () => bridge.diagnosticsText(radioSettingsSummary(store.get(), windowReport())),
  };
}

export function SupportErrorCard({ err, onRetry }: { err: SupportCallError; onRetry: () => void }) {
  const { bridge, actions } = usePage();
  const { deviceLine } = useDescription();
  const { supportAddress } = useMakerPages();
  const mail = () =>
    bridge.openLink(supportMailLink(supportAddress, deviceLine())).catch((e: unknown) => actions.toast("error", `Could not open your email program: ${errorText(e)}`));
  return (
    <div className="support-card support-error" role="alert">
      <p>{err.message}</p>
      <div className="support-row">
        <button type="button" onClick={onRetry}>
          Try again
        </button>
        {err.offline && (
          <button type="button" onClick={() => void mail()}>
            Email support
          </button>
        )}
      </div>
    </div>
  );
}

export function StatusBadge({ status }: { status: string }) {
  const { label, tone } = statusLabel(status);
  return (
    <span className="support-badge" data-tone={tone}>
      {label}
    </span>
  );
}

export function ContactLines({ showHint = true }: { showHint?: boolean }) {
  const { bridge, actions } = usePage();
  const { supportAddress, supportPage } = useMakerPages();
  const open = (url: string) => bridge.openLink(url).catch((e: unknown) => actions.toast("error", `Could not open the link: ${errorText(e)}`));
  const copy = async () => {
    if (await copyText(supportAddress)) actions.toast("ok", "Address copied.");
    else actions.toast("error", "Could not copy.");
  };
  return (
    <div className="support-contact">
      {showHint && <p>Tickets are the quickest way to get help because they can include a screenshot and your logs.</p>}
      <p>
        Support:{" "}
        <a
          href={`mailto:${supportAddress}`}
          onClick={(e) => {
            e.preventDefault();
            void open(`mailto:${supportAddress}`);
          }}
        >
          {supportAddress}
        </a>{" "}
        <button type="button" className="chip" title="Copy the address" onClick={() => void copy()}>
          Copy
        </button>
      </p>
      <p>
        Website:{" "}
        <a
          href={supportPage}
          onClick={(e) => {
            e.preventDefault();
            void open(supportPage);
          }}
        >
          {supportPage}
        </a>
      </p>
    </div>
  );
}
