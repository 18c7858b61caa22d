// The Remote screen view of the main window: the server's settings and how to connect.
import { usePage, useApp } from "../../frame/pageContext";
import { InfoSetting, NumberSetting, SettingsGroup, SwitchSetting } from "../../frame/settingsFields";
import { connectionLine, newPin } from "./remoteView";
import "./remote.css";

export function RemoteView() {
  const { actions } = usePage();
  const remote = useApp((s) => s.settings.remote);
  const status = useApp((s) => s.remoteStatus);
  const line = connectionLine(status, remote.enabled);
  return (
    <section className="remote-view" data-view="remote" aria-label="Remote screen">
      <SettingsGroup title="Remote screen">
        <p className="settings-note">
          Shows this program on a phone, a tablet or another computer of the same network, so you can watch the band and the
          contact from another room. The decoder, the radio and the transmitter stay on this PC: the other screen only looks
          and asks.
        </p>
        <SwitchSetting
          label="Allow a remote screen"
          value={remote.enabled}
          onChange={(on) => actions.changeSettings((d) => void (d.remote.enabled = on))}
        />
        <InfoSetting label="PIN" note="The other screen asks for this. At least 4 characters.">
          <span className="remote-pin">
            <input
              type="text"
              aria-label="PIN"
              value={remote.pin}
              spellCheck={false}
              autoComplete="off"
              onChange={(e) => actions.changeSettings((d) => void (d.remote.pin = e.target.value))}
            />
            <button type="button" onClick={() => actions.changeSettings((d) => void (d.remote.pin = newPin()))}>
              New PIN
            </button>
          </span>
        </InfoSetting>
        <NumberSetting
          label="Port"
          value={remote.port}
          min={1024}
          max={65535}
          onChange={(port) => actions.changeSettings((d) => void (d.remote.port = port))}
          note="Change it only if another program already uses 8765."
        />
        <SwitchSetting
          label="Let the remote screen transmit and change band and mode"
          value={remote.allow_tx}
          onChange={(on) => actions.changeSettings((d) => void (d.remote.allow_tx = on))}
          note="Off: it can look, pick a station and press Halt. On: it can also call, send CQ, arm transmitting and change band and mode. Only switch it on for a network you trust."
        />
      </SettingsGroup>
      <SettingsGroup title="Connecting">
        <p className="settings-note">
          Type the address below into the browser of the phone or tablet and enter the PIN. If the PC&apos;s firewall asks, allow the
          program on private networks.
        </p>
        <p className={line.error ? "remote-line remote-error" : "remote-line"} data-testid="remote-line">
          {line.text}
        </p>
        <small className="setting-note">
          Takes effect a moment after you change it. Do not open this port on your router: it is for your home network only.
        </small>
      </SettingsGroup>
    </section>
  );
}
