// The settings dialog's Radio & PTT page: how the program reaches the radio, its connection
// details, the rig switches, push-to-talk and drive, and the Connect, Test PTT and radio log buttons.
import { useEffect, useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { ChoiceSetting, NumberSetting, SettingsGroup, SettingsStatusLine, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import type { RadioSettings, RigConnection } from "../operate/settings";
import type { SerialPortInfo } from "../operate/transmitCommands";
import { BAUD_RATES, chooseKind, ICOM_MODELS, isSerialKind, RIG_KINDS } from "./rigSettings";

const OTHER_ICOM = "other";

function SerialFields({ radio, change }: { radio: RadioSettings; change: (fn: (r: RadioSettings) => void) => void }) {
  const { bridge } = usePage();
  const [ports, setPorts] = useState<SerialPortInfo[]>([]);
  const refresh = () => void bridge.listSerialPorts().then(setPorts, () => setPorts([]));
  useEffect(refresh, [bridge]);
  const names = ports.map((p) => p.name);
  const portChoices: [string, string][] = [
    ["", ports.length === 0 ? "No serial ports found" : "Choose a port…"],
    ...ports.map((p): [string, string] => [p.name, p.desc ? `${p.name} · ${p.desc}` : p.name]),
    ...(radio.serial_port !== "" && !names.includes(radio.serial_port) ? [[radio.serial_port, `${radio.serial_port} (not found)`] as [string, string]] : []),
  ];
  const model = ICOM_MODELS.find(([, addr]) => addr === radio.civ_address.toUpperCase())?.[1] ?? OTHER_ICOM;
  return (
    <>
      <ChoiceSetting
        label="Serial port"
        value={radio.serial_port}
        choices={portChoices}
        onChange={(v) => change((r) => void (r.serial_port = v))}
        note="The radio's USB or serial CAT port. Close any other program (FLRig, WSJT-X, the radio's own software) that is using it."
      />
      <div className="setting">
        <label>Port list</label>
        <button type="button" onClick={refresh}>
          Refresh
        </button>
        <small className="setting-note">Plugged the radio in just now? Refresh to find it.</small>
      </div>
      <ChoiceSetting
        label="Speed (baud)"
        value={radio.baud}
        choices={BAUD_RATES.map((b) => [b, String(b)] as const)}
        onChange={(v) => change((r) => void (r.baud = v))}
        note="Must match the radio's CAT or CI-V speed setting (USB ports often ignore it)."
      />
      {radio.connection === "icom" && (
        <>
          <ChoiceSetting
            label="Radio model"
            value={model}
            choices={[...ICOM_MODELS.map(([label, addr]) => [addr, label] as const), [OTHER_ICOM, "Other (type the address below)"] as const]}
            onChange={(v) => v !== OTHER_ICOM && change((r) => void (r.civ_address = v))}
          />
          <TextSetting
            label="CI-V address (hex)"
            value={radio.civ_address}
            placeholder="94"
            maxLength={2}
            onChange={(v) => change((r) => void (r.civ_address = v.toUpperCase().replace(/[^0-9A-F]/g, "")))}
            note="Two hex digits. It must match the radio's own CI-V address setting. Leave CI-V Transceive switched off in the radio if you can."
          />
        </>
      )}
      <ChoiceSetting
        label="Transmit (PTT) by"
        value={radio.serial_ptt}
        choices={[["cat", "CAT command"], ["rts", "RTS line"], ["dtr", "DTR line"]] as const}
        onChange={(v) => change((r) => void (r.serial_ptt = v))}
        note="CAT is normally right. Use RTS or DTR if your interface keys the radio that way, or the radio refuses the CAT command."
      />
    </>
  );
}

function KindFields({ radio, change }: { radio: RadioSettings; change: (fn: (r: RadioSettings) => void) => void }) {
  switch (radio.connection) {
    case "omnirig":
      return (
        <ChoiceSetting
          label="OmniRig rig"
          value={radio.omnirig_rig}
          choices={[[1, "Rig 1"], [2, "Rig 2"]] as const}
          onChange={(v) => change((r) => void (r.omnirig_rig = v))}
          note="The slot you configured in OmniRig's own settings. OmniRig must be installed and set up for your radio."
        />
      );
    case "flex":
      return (
        <>
          <TextSetting
            label="Radio IP address"
            value={radio.flex_host}
            placeholder="192.168.1.50"
            onChange={(v) => change((r) => void (r.flex_host = v.trim()))}
            note="The FlexRadio's address on your network (shown in SmartSDR's radio list, or your router). SmartSDR can be running on this or another computer."
          />
          <ChoiceSetting
            label="Slice"
            value={radio.flex_slice}
            choices={[[0, "A"], [1, "B"], [2, "C"], [3, "D"]] as const}
            onChange={(v) => change((r) => void (r.flex_slice = v))}
            note="The SmartSDR slice to use for the band, mode and transmit. It must be open in SmartSDR."
          />
          <SwitchSetting
            label="Set up DAX audio when connecting"
            value={radio.flex_dax}
            onChange={(on) => change((r) => void (r.flex_dax = on))}
            note="Turns on DAX for that slice and makes transmit audio come from DAX. Choose the DAX audio devices in the Audio settings, and keep SmartSDR DAX running."
          />
        </>
      );
    case "flrig":
      return (
        <>
          <TextSetting
            label="FLRig host"
            value={radio.flrig_host}
            placeholder="127.0.0.1"
            onChange={(v) => change((r) => void (r.flrig_host = v.trim()))}
            note="The computer FLRig is running on (this one, normally)."
          />
          <NumberSetting
            label="FLRig port"
            value={radio.flrig_port}
            min={1}
            max={65535}
            onChange={(v) => change((r) => void (r.flrig_port = v))}
            note="FLRig's XML-RPC port, 12345 unless you changed it. In FLRig it must be running with the radio connected."
          />
        </>
      );
    case "rigctld":
      return (
        <>
          <TextSetting label="rigctld host" value={radio.rigctld_host} onChange={(v) => change((r) => void (r.rigctld_host = v.trim()))} />
          <NumberSetting label="rigctld port" value={radio.rigctld_port} min={1} max={65535} onChange={(v) => change((r) => void (r.rigctld_port = v))} />
        </>
      );
    default:
      return isSerialKind(radio.connection) ? <SerialFields radio={radio} change={change} /> : null;
  }
}

function RigState() {
  const rig = useApp((s) => s.rig);
  if (rig?.connected) {
    const text = rig.online ? `${rig.name} · ${(rig.freq_hz / 1e6).toFixed(6)} MHz ${rig.mode}` : `${rig.name} · ${rig.detail || "offline"}`;
    return <SettingsStatusLine state={rig.online ? "ok" : "wait"} text={text} />;
  }
  return <SettingsStatusLine state="off" text={rig?.detail ? `not connected: ${rig.detail}` : "not connected"} />;
}

export function RadioSettingsPanel() {
  const { actions } = usePage();
  const radio = useApp((s) => s.settings.radio);
  const rig = useApp((s) => s.rig);
  const busy = useApp((s) => s.rigBusy);
  const change = (fn: (r: RadioSettings) => void) => actions.changeSettings((d) => fn(d.radio));
  const connected = rig?.connected ?? false;
  return (
    <>
      <SettingsGroup title="Rig control">
        <p className="setting-note">CAT sets the band and mode, follows the rig&apos;s frequency and keys the transmitter.</p>
        <ChoiceSetting
          label="Connection"
          value={radio.connection}
          choices={RIG_KINDS.map((k) => [k.value, k.label] as const)}
          onChange={(v: RigConnection) => change((r) => chooseKind(r, v))}
          note="How the program talks to your radio. If your radio is not in the list, use FLRig or Hamlib rigctld, which support most radios."
        />
        <KindFields radio={radio} change={change} />
        <NumberSetting label="Poll interval (s)" value={radio.poll_s} min={0.15} max={30} step={0.05} onChange={(v) => change((r) => void (r.poll_s = v))} />
        <SwitchSetting label="Connect at startup" value={radio.auto_connect} onChange={(on) => change((r) => void (r.auto_connect = on))} />
        <SwitchSetting
          label="Set the rig to digital mode"
          value={radio.set_data_mode}
          onChange={(on) => change((r) => void (r.set_data_mode = on))}
          note="Switches the rig to its data/USB-D mode when connecting and when you change band."
        />
        <SwitchSetting
          label="Follow the rig's frequency"
          value={radio.follow_rig}
          onChange={(on) => change((r) => void (r.follow_rig = on))}
          note="The band and dial frequency shown here track the radio's VFO. Turn this off if the band jumps back after you change it (found with FlexRadio; it is off by default when you pick a FlexRadio). With it off, a band change made on the radio itself is not picked up here, so use the band buttons in this program."
        />
        <div className="setting-buttons">
          {connected ? (
            <button type="button" onClick={() => void actions.disconnectRig()}>
              Disconnect
            </button>
          ) : (
            <button type="button" disabled={busy || radio.connection === "none"} onClick={() => void actions.connectRig()}>
              {busy ? "Connecting…" : "Connect"}
            </button>
          )}
          <button type="button" title="Keys the transmitter for one second with no audio" disabled={!connected} onClick={() => void actions.testPtt()}>
            Test PTT
          </button>
          <button
            type="button"
            title="Saves everything the radio connection has done since the program started (frequencies the radio reported, commands sent, errors) to a text file and opens it. Send that file to the developer if the radio misbehaves."
            onClick={() => void actions.exportRadioLog()}
          >
            Export radio log
          </button>
        </div>
        <RigState />
      </SettingsGroup>
      <SettingsGroup title="Transmit">
        <ChoiceSetting
          label="PTT"
          value={radio.ptt}
          choices={[["cat", "CAT (through the connection above)"], ["vox", "VOX / none (audio only)"]] as const}
          onChange={(v) => change((r) => void (r.ptt = v))}
        />
        <NumberSetting
          label="PTT lead (ms)"
          value={radio.tx_delay_ms}
          min={0}
          max={500}
          step={10}
          onChange={(v) => change((r) => void (r.tx_delay_ms = v))}
          note="How long PTT is keyed before the audio starts. FT8 audio begins 0.5 s into the slot, so up to 500 ms."
        />
        <NumberSetting label="Drive (%)" value={radio.tx_level} min={0} max={100} onChange={(v) => change((r) => void (r.tx_level = v))} />
      </SettingsGroup>
    </>
  );
}
