// The log view's QRZ Logbook card: QRZ's count beside the local one, and the two actions that
// bring them level ("Get from QRZ" on the local card, "Send missing" here), sharing one busy flag.
import { useEffect, useState } from "react";
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { parseAdifAside } from "./adifAside";
import { getFromQrz, sendMissing, type QrzSyncDeps, type SyncOutcome } from "./qrzSync";

const AFTER_UPLOAD_MS = 2500;
const UPLOAD_SWITCH = '"Send each logged contact to QRZ"';

export interface QrzSync {
  key: string;
  qrzCount: number | null;
  error: string | null;
  busy: boolean;
  progress: string | null;
  askQrz(): void;
  getFromQrz(): void;
  sendMissing(): void;
}

export function useQrzSync(recount: () => Promise<number>): QrzSync {
  const { bridge, actions } = usePage();
  const key = useApp((s) => s.settings.services.qrz_key).trim();
  const station = useApp((s) => s.settings.station);
  const pushed = useApp((s) => s.qrzPushed);
  const [qrzCount, setQrzCount] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);

  const askQrz = () => {
    if (key === "") return;
    bridge.svcQrzCount(key).then(
      (n) => {
        setQrzCount(n);
        setError(null);
      },
      (err) => setError(errorText(err)),
    );
  };
  useEffect(askQrz, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (pushed === 0) return;
    const timer = setTimeout(askQrz, AFTER_UPLOAD_MS);
    return () => clearTimeout(timer);
  }, [pushed]); // eslint-disable-line react-hooks/exhaustive-deps

  const deps: QrzSyncDeps = {
    key,
    station: { call: station.call.trim().toUpperCase(), grid: station.grid.trim().toUpperCase() },
    fetchAll: (k) => bridge.svcQrzFetchAll(k),
    listen: (onProgress, onNote) => {
      const a = bridge.listen("qrz-fetch", (n) => onProgress(Number(n)));
      const b = bridge.listen("qrz-fetch-note", (note) => onNote(typeof note === "string" ? note : JSON.stringify(note)));
      return () => {
        a();
        b();
      };
    },
    readAdif: parseAdifAside,
    qsoAddMany: (qsos, nths) => bridge.qsoAddMany(qsos, nths),
    qsoList: (offset) => bridge.qsoList("", 500, offset, "time", false),
    upload: (qso) => bridge.svcUpload("qrz", qso),
    localCount: recount,
    progress: setProgress,
  };

  const run = async (work: (d: QrzSyncDeps) => Promise<SyncOutcome>) => {
    setBusy(true);
    setError(null);
    try {
      const outcome = await work(deps);
      if (outcome.kind === "error") setError(outcome.text);
      if (outcome.contacts) actions.absorbWorked(outcome.contacts.map((q) => ({ call: q.call, band: q.band, grid: q.grid, timeMs: q.timeMs })));
      actions.toast(outcome.kind, outcome.text);
      await recount();
      askQrz();
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  return {
    key,
    qrzCount,
    error,
    busy,
    progress,
    askQrz,
    getFromQrz: () => void run(getFromQrz),
    sendMissing: () => void run(sendMissing),
  };
}

function cardTitle(sync: QrzSync, localCount: number | null, uploadOn: boolean): string {
  if (sync.key === "") return "Add your QRZ Logbook API key in Settings, Online services";
  if (sync.error) return sync.error;
  if (sync.qrzCount === null) return "Asking QRZ…";
  if (sync.qrzCount === localCount) return "Ties up with the WYR Log";
  return uploadOn
    ? "Does not match the WYR Log."
    : `Does not match the WYR Log. Auto upload to QRZ is off: turn on ${UPLOAD_SWITCH} in Settings, Online services.`;
}

export function QrzLogCard({ sync, localCount }: { sync: QrzSync; localCount: number | null }) {
  const uploadOn = useApp((s) => s.settings.services.qrz_upload);
  const tone = sync.qrzCount === null ? undefined : sync.qrzCount === localCount ? "ok" : "warn";
  return (
    <div className="log-card qrz-card" data-tone={tone} title={cardTitle(sync, localCount, uploadOn)}>
      <small>QRZ Log</small>
      <b>{sync.qrzCount === null ? "—" : sync.qrzCount.toLocaleString()}</b>
      {sync.error && <small className="qrz-error">{sync.error}</small>}
      <span className="log-card-buttons">
        <button type="button" title="Ask QRZ again" disabled={sync.key === ""} onClick={sync.askQrz}>
          ↻
        </button>
        <button
          type="button"
          disabled={sync.busy || sync.key === ""}
          title="Send the contacts in the local log that QRZ does not have yet. Contacts QRZ already has are skipped."
          onClick={sync.sendMissing}
        >
          Send missing
        </button>
      </span>
      {sync.progress && <small>{sync.progress}</small>}
    </div>
  );
}
