// The WYR Log card of the log view: the online count beside the local one, and sending the
// local log, emptying the online logbook and sending it again, and downloading it.
import { useEffect, useState } from "react";
import { errorText } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { readWyrlogPage, sendWholeLog } from "./wyrlogPage";
import "./logbook.css";

const NO_KEY = "Add your WYRlog API key in Settings, Online services";
const MAX_PAGES = 2000;

/** "{…}" parts of a toast that are shown only when their number is not 0. */
function unlessZero(n: number, text: string): string {
  return n !== 0 ? text : "";
}

export interface WyrlogCardProps {
  /** The local log's count, none until the log view has counted. */
  localCount: number | null;
  recount: () => Promise<number>;
}

export function WyrlogCard({ localCount, recount }: WyrlogCardProps) {
  const { bridge, actions } = usePage();
  const station = useApp((s) => s.settings.station);
  const demo = bridge.demo;
  const [hasKey, setHasKey] = useState<boolean | null>(null);
  const [count, setCount] = useState<number | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState("");

  const refresh = async () => {
    if (demo) return;
    try {
      const status = await bridge.wyrlogStatus();
      setHasKey(status.has_key);
      if (!status.has_key) {
        setCount(null);
        setError("");
        return;
      }
      setCount(await bridge.wyrlogCount());
      setError("");
    } catch (e) {
      setError(errorText(e));
    }
  };
  useEffect(() => void refresh(), []); // eslint-disable-line react-hooks/exhaustive-deps

  const run = async (work: () => Promise<void>, failed: (text: string) => string, refreshAfterFailure = false) => {
    setBusy(true);
    setError("");
    try {
      await work();
    } catch (e) {
      const text = errorText(e);
      setError(text);
      actions.toast("error", failed(text));
      if (refreshAfterFailure) await refresh();
    } finally {
      setBusy(false);
      setProgress("");
    }
  };
  const sendAll = () => sendWholeLog(bridge, (done, total) => setProgress(`${done} / ${total}`));

  const sync = () =>
    run(
      async () => {
        const s = await sendAll();
        await refresh();
        actions.toast("ok", `Synced to WYR Log: ${s.added} added, ${s.already} already there${unlessZero(s.skipped, `, ${s.skipped} skipped`)}.`);
      },
      (text) => `Could not sync to WYR Log: ${text}`,
    );

  const resetAndSync = async () => {
    const n = localCount ?? 0;
    if (n === 0) {
      actions.toast("error", "The local log is empty, so there is nothing to send again. Nothing was cleared.");
      return;
    }
    const first = `Empty your WYR Log logbook on the WYRlog web site and send the ${n} contacts in the local log again?\n\nEvery contact now in that online logbook is deleted first. Contacts that are only online (not in the local log) would be lost.`;
    if (!(await actions.ask("Reset WYR Log", first))) return;
    if (!(await actions.ask("Reset WYR Log", "Last check: really delete everything in the online WYR Log logbook and send it again from this computer?"))) return;
    await run(
      async () => {
        setProgress("clearing…");
        const deleted = await bridge.wyrlogClear();
        const s = await sendAll();
        await refresh();
        actions.toast(
          "ok",
          `WYR Log reset: ${deleted} deleted, then ${s.added} sent${unlessZero(s.already, ` (${s.already} already there)`)}${unlessZero(s.skipped, `, ${s.skipped} skipped`)}.`,
        );
      },
      (text) => `Could not reset WYR Log: ${text}`,
      true,
    );
  };

  const getFromWyrlog = () =>
    run(
      async () => {
        let afterId = 0;
        let downloaded = 0;
        let added = 0;
        const seen = new Map<string, number>();
        const worked: { call: string; band: string; grid: string; timeMs: number }[] = [];
        for (let pages = 0; pages < MAX_PAGES; pages++) {
          const page = readWyrlogPage(await bridge.wyrlogFetch(afterId));
          if (page.rows.length === 0) break;
          const nths = page.rows.map((row) => {
            const key = [row.call, row.band, row.time_ms, row.mode].join("|");
            const nth = (seen.get(key) ?? 0) + 1;
            seen.set(key, nth);
            return nth;
          });
          // A page at a time: one save of the log for the page, not one for each contact.
          const qsos = page.rows.map((row) => ({ id: 0, ...row, my_call: station.call, my_grid: station.grid }));
          added += await bridge.qsoAddMany(qsos, nths);
          for (const row of page.rows) worked.push({ call: row.call, band: row.band, grid: row.grid, timeMs: row.time_ms });
          downloaded += page.rows.length;
          setProgress(`${downloaded} downloaded`);
          const next = page.next ?? Math.max(0, ...page.ids);
          if (next === 0 || next <= afterId) break;
          afterId = next;
        }
        actions.absorbWorked(worked);
        await recount();
        await refresh();
        actions.toast("ok", `Got ${downloaded} contacts from WYR Log: ${added} added, ${downloaded - added} already in the local log.`);
      },
      (text) => `Could not get the log from WYR Log: ${text}`,
    );

  const keyMissing = hasKey === false;
  const disabled = busy || hasKey !== true || demo;
  const matches = count !== null && count === localCount;
  const title = keyMissing
    ? NO_KEY
    : error
      ? error
      : count === null
        ? "Asking WYR Log…"
        : matches
          ? "Ties up with the local log"
          : "Does not match the local log yet. Press Sync to send the local contacts.";
  const tip = (text: string) => (keyMissing ? NO_KEY : text);

  return (
    <div className="log-card wyrlog-card" title={title}>
      <small>
        WYR Log
        <button
          type="button"
          className="wyrlog-again"
          aria-label="Check WYR Log again"
          title="Ask WYR Log again"
          disabled={busy || hasKey !== true}
          onClick={() => void refresh()}
        >
          ↻
        </button>
      </small>
      <b data-tone={count === null ? undefined : matches ? "ok" : "warn"}>{count === null ? "—" : count.toLocaleString()}</b>
      {keyMissing && <span className="wyrlog-dim">Set up in Settings, Online services</span>}
      <span className="log-card-buttons">
        <button type="button" disabled={disabled} title={tip("Send every contact in the local log to your WYR Log logbook. Contacts already there are ignored.")} onClick={() => void sync()}>
          {busy && progress ? progress : "Sync"}
        </button>
        <button
          type="button"
          disabled={disabled}
          title={tip("Empty your online WYR Log logbook, then send the whole local log again so both match. Asks twice first.")}
          onClick={() => void resetAndSync()}
        >
          Reset and sync
        </button>
        <button
          type="button"
          disabled={disabled}
          title={tip("Download your whole WYR Log logbook and add it to the local log. Contacts already there are skipped.")}
          onClick={() => void getFromWyrlog()}
        >
          Get from WYR Log
        </button>
      </span>
      {!keyMissing && error && <span className="wyrlog-error">{error}</span>}
    </div>
  );
}
