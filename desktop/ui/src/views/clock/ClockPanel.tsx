// The settings dialog's clock section: the synchroniser's status, then the program clock's settings.
import { useEffect, useState } from "react";
import { usePage, useApp } from "../../frame/pageContext";
import { ChoiceSetting, InfoSetting, SettingsGroup, SettingsStatusLine, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import { useNow } from "../../frame/useNow";
import type { TimeSyncStatus } from "./commands";
import { CHECK_INTERVALS, TIME_SERVERS } from "./settings";
import { agoText, nextCheckText, pcClockText, statusLine } from "./status";

const POLL_MS = 1000;

const INTERVAL_HINT =
  "A PC clock drifts only a few thousandths of a second a minute, so checking every 30 seconds keeps it well inside what FT8 needs. " +
  "15 seconds is the shortest allowed. Faster would not help, and public time servers tell programs that ask too often to stop. " +
  "The very first check after switching on asks four times in a second to settle quickly.";

function ProgramClockGroup() {
  const { actions } = usePage();
  const clock = useApp((s) => s.settings.clock);
  return (
    <SettingsGroup title="Program clock">
      <p className="settings-note">
        FT8 and FT4 need this PC&apos;s time right to about a second. The program checks internet time servers and keeps its own
        clock correct for the start of each slot, the start of a transmission, the UTC clock on screen and the time stamps of
        logged contacts. The operating system&apos;s clock is never changed. Switch this off to use the PC&apos;s clock as it is, for
        example when another time program already keeps it right.
      </p>
      <SwitchSetting
        label="Use the program clock (checked online)"
        value={clock.sync}
        onChange={(on) => actions.changeSettings((d) => void (d.clock.sync = on))}
      />
      <ChoiceSetting
        label="Time server"
        value={clock.server}
        choices={TIME_SERVERS}
        onChange={(v) => actions.changeSettings((d) => void (d.clock.server = v))}
        note="Automatic asks the four servers in turn and moves on to the next when one does not answer."
      />
      {clock.server === "custom" && (
        <TextSetting
          label="Server name"
          value={clock.custom_server}
          wide
          placeholder="e.g. ntp.example.org or 192.168.1.1:123"
          onChange={(v) => actions.changeSettings((d) => void (d.clock.custom_server = v))}
        />
      )}
      <ChoiceSetting
        label="How often to check"
        value={clock.interval_s}
        choices={CHECK_INTERVALS}
        onChange={(v) => actions.changeSettings((d) => void (d.clock.interval_s = v))}
        note={INTERVAL_HINT}
      />
      <InfoSetting
        label="Port"
        note="The check is one small UDP packet to port 123, the standard time port. If a firewall or router blocks it, the program says so here and keeps using the PC's clock."
      >
        UDP 123
      </InfoSetting>
    </SettingsGroup>
  );
}

/** The synchroniser's status, asked again every second while the dialog shows it. */
function useTimeSyncStatus(): TimeSyncStatus | null {
  const { bridge } = usePage();
  const [status, setStatus] = useState<TimeSyncStatus | null>(null);
  useEffect(() => {
    let open = true;
    const ask = () => bridge.timesyncStatus().then((s) => open && setStatus(s), () => undefined);
    void ask();
    const timer = setInterval(() => void ask(), POLL_MS);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, [bridge]);
  return status;
}

function StatusGroup() {
  const { bridge, actions } = usePage();
  const status = useTimeSyncStatus();
  const now = useNow(POLL_MS);
  if (status === null) return null;
  const line = statusLine(status, now);
  const checkNow = () => bridge.timesyncCheckNow().then(() => actions.toast("ok", "Checking the time now…"), () => undefined);
  return (
    <SettingsGroup title="Status">
      <SettingsStatusLine state={line.state} text={line.text} />
      {status.enabled && status.synced && (
        <dl className="clock-figures" data-testid="clock-figures">
          <dt>This PC&apos;s clock is</dt>
          <dd>{pcClockText(status.offset_ms)}</dd>
          <dt>Round trip to the server</dt>
          <dd>{status.rtt_ms.toFixed(0)} ms</dd>
          <dt>Server accuracy (stratum)</dt>
          <dd>{status.stratum}</dd>
          <dt>Last good check</dt>
          <dd>{agoText(status.last_ok_ms, now)}</dd>
          <dt>Next check in</dt>
          <dd>{nextCheckText(status.next_check_ms, now)}</dd>
          <dt>Checks so far</dt>
          <dd>
            {status.checks_ok} good, {status.checks_failed} failed
          </dd>
        </dl>
      )}
      <button type="button" disabled={!status.enabled} onClick={() => void checkNow()}>
        Check now
      </button>
    </SettingsGroup>
  );
}

export function ClockPanel() {
  return (
    <>
      <StatusGroup />
      <ProgramClockGroup />
    </>
  );
}
