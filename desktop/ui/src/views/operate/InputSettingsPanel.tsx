// The settings dialog's "UDP in (receive)" section: where decodes come from, and the address
// another decoding program sends them to.
import { useApp, usePage } from "../../frame/pageContext";
import { ChoiceSetting, SettingsGroup, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import { DEFAULT_UDP_ADDRESS } from "./reception";
import { udpInputWarnings } from "./udpInputWarnings";

const SOURCES = [
  ["audio", "WYR Decoder"],
  ["udp", "JTDX / WSJT-X / MSHV over UDP"],
] as const;

export function InputSettingsPanel() {
  const { actions } = usePage();
  const input = useApp((s) => s.settings.input);
  const reporting = useApp((s) => s.settings.reporting);
  const change = (fn: (i: typeof input) => void) => actions.changeSettings((d) => fn(d.input));
  const warnings = udpInputWarnings(input, reporting, DEFAULT_UDP_ADDRESS);
  return (
    <>
      <SettingsGroup title="Where decodes come from">
        <p className="settings-note">
          Use the built-in decoder on a sound card, or let JTDX, WSJT-X or MSHV do the decoding and send their decodes here over UDP.
        </p>
        <ChoiceSetting
          label="Source"
          value={input.source === "udp" ? "udp" : "audio"}
          choices={SOURCES}
          onChange={(v) => actions.setSourceMode(v === "udp" ? "udp" : "live")}
        />
      </SettingsGroup>
      <SettingsGroup title="UDP input">
        <p className="settings-note">
          In the other program: Settings, Reporting, UDP Server. Enter the same address and port there. A multicast address such as
          224.0.0.1:2237 lets several programs share the feed.
        </p>
        <TextSetting
          label="Listen on"
          value={input.udp_address}
          placeholder={DEFAULT_UDP_ADDRESS}
          note="host:port"
          onChange={(v) => change((i) => void (i.udp_address = v))}
        />
        <SwitchSetting
          label="Start listening when the program opens"
          value={input.udp_auto_start}
          onChange={(on) => change((i) => void (i.udp_auto_start = on))}
        />
        <SwitchSetting
          label="Add contacts the other program logs to this log"
          value={input.udp_import_qsos}
          onChange={(on) => change((i) => void (i.udp_import_qsos = on))}
        />
      </SettingsGroup>
      {warnings.map((w) => (
        <p key={w} className="warn">
          {w}
        </p>
      ))}
      <SettingsGroup title="While the UDP source is on">
        <p className="settings-note">
          The other program transmits, so this program&apos;s own transmit, sequencer and waterfall are switched off. Band, mode and Rx/Tx
          frequency follow what it reports, and double-clicking a call here selects it there.
        </p>
        <p>Only one program can listen on a UDP port unless multicast is used.</p>
      </SettingsGroup>
    </>
  );
}
