// The "WYRlog logbook" group of the Online services settings: the upload switch, the server and
// the API key, saved by the back end (never in the settings document), a connection test,
// sending the whole local log, and the uploader's status.
import { useEffect, useState } from "react";
import { errorText } from "../../app/call";
import { usePage } from "../../frame/pageContext";
import { InfoSetting, SettingsGroup, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import type { WyrlogStatus } from "../log/logbookCommands";
import { WYRLOG_DEFAULT_SERVER, WYRLOG_KEY_PREFIX, wyrlogKeyValid } from "./wyrlogKey";
import { sendWholeLog } from "./wyrlogPage";
import "./logbook.css";

const STATUS_EVERY_MS = 4000;

type Busy = "save" | "test" | "all" | null;
type Message = { ok: boolean; text: string } | null;

export function statusLine(status: WyrlogStatus): { text: string; warn: boolean } {
  if (status.blocked) return { text: "WYRlog does not accept this key. Make a new one.", warn: true };
  const base = `WYRlog: sent ${status.sent}, waiting ${status.queued}`;
  return status.last_error ? { text: `${base}. ${status.last_error}`, warn: true } : { text: base, warn: false };
}

export function WyrlogBox() {
  const { bridge, actions } = usePage();
  const [status, setStatus] = useState<WyrlogStatus | null>(null);
  const [enabled, setEnabled] = useState(false);
  const [server, setServer] = useState(WYRLOG_DEFAULT_SERVER);
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState<Busy>(null);
  const [message, setMessage] = useState<Message>(null);
  const [progress, setProgress] = useState("");
  const [filled, setFilled] = useState(false);

  useEffect(() => {
    let live = true;
    const ask = () =>
      bridge.wyrlogStatus().then(
        (s) => live && setStatus(s),
        () => undefined,
      );
    void ask();
    const timer = setInterval(() => void ask(), STATUS_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [bridge]);
  useEffect(() => {
    // Only the first status fills the form, so that an edit survives the polling.
    if (!status || filled) return;
    setEnabled(status.enabled);
    setServer(status.server);
    setFilled(true);
  }, [status, filled]);

  const keyValid = wyrlogKeyValid(key);
  const canReach = keyValid && (key.trim() !== "" || status?.has_key === true);

  const act = async (which: Busy, work: () => Promise<Message>) => {
    setMessage(null);
    setBusy(which);
    try {
      const saved = await bridge.wyrlogSet(enabled, server, key.trim() === "" ? null : key.trim());
      setStatus(saved);
      setKey("");
      setMessage(await work());
    } catch (e) {
      setMessage({ ok: false, text: errorText(e) });
    } finally {
      setBusy(null);
      setProgress("");
    }
  };

  const save = () => act("save", () => Promise.resolve({ ok: true, text: "Saved." }));
  const test = () => act("test", async () => ({ ok: true, text: await bridge.wyrlogTest() }));
  const sendAll = async () => {
    const question = "Send every contact in this program's log to WYRlog? Contacts WYRlog already has are ignored, so it is safe to do twice.";
    if (!(await actions.ask("Send all to WYRlog", question))) return;
    await act("all", async () => {
      const s = await sendWholeLog(bridge, (done, total) => setProgress(`Sent ${done} of ${total}…`));
      actions.toast("ok", `WYRlog: ${s.added} added, ${s.already} already there.`);
      return { ok: true, text: `Done: ${s.added} added, ${s.already} already there, ${s.skipped} skipped (of ${s.total}).` };
    });
  };

  const line = status ? statusLine(status) : null;
  return (
    <SettingsGroup title="WYRlog logbook">
      <div className="wyrlog-box">
        <p>Each contact you log is also sent to your WYRlog logbook, the way programs send contacts to QRZ.</p>
        <p>
          Sign in on the WYRlog web site, open Logbook settings, press Show on the logbook&apos;s API key, copy it and paste it here. Each logbook
          has its own key, so a /P logbook has its own.
        </p>
        <SwitchSetting label="Send my contacts to WYRlog" value={enabled} onChange={setEnabled} />
        <TextSetting label="Server" value={server} wide onChange={setServer} />
        <InfoSetting
          label="API key"
          note={
            keyValid ? undefined : (
              <span className="wyrlog-hint">
                A WYRlog key starts with {WYRLOG_KEY_PREFIX} followed by 40 characters. Check that all of it was copied.
              </span>
            )
          }
        >
          <input
            type="password"
            aria-label="API key"
            className="wide"
            value={key}
            autoComplete="off"
            spellCheck={false}
            placeholder={status?.has_key ? `saved (ends ${status.key_tail}). Paste a new one to replace it` : `${WYRLOG_KEY_PREFIX}…`}
            onChange={(e) => setKey(e.target.value)}
          />
        </InfoSetting>
        <div className="wyrlog-buttons">
          <button type="button" disabled={busy !== null || !keyValid} onClick={() => void save()}>
            {busy === "save" ? "Saving…" : "Save WYRlog settings"}
          </button>
          <button type="button" disabled={busy !== null || !canReach} onClick={() => void test()}>
            {busy === "test" ? "Testing…" : "Test connection"}
          </button>
          <button type="button" disabled={busy !== null || !canReach} onClick={() => void sendAll()}>
            {busy === "all" ? progress || "Sending…" : "Send all existing contacts to WYRlog"}
          </button>
        </div>
        {message && (
          <p className="wyrlog-message" data-tone={message.ok ? "ok" : "bad"} role="status">
            {message.text}
          </p>
        )}
        {line && (
          <p className="wyrlog-status" data-tone={line.warn ? "warn" : undefined}>
            {line.text}
          </p>
        )}
        <p className="wyrlog-dim">
          Contacts wait in a small list on this computer until WYRlog accepts them, so a lost connection or a restart loses nothing. Sending a contact
          twice is safe. The key is kept by the program and is never put in the settings, an exported configuration or a log.
        </p>
      </div>
    </SettingsGroup>
  );
}
