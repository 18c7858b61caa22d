// The settings dialog's "Logging & UDP out": every key of the reporting group. The files the
// program writes, the shared log, the linked log of another program, and what goes out over UDP
// to other programs (WSJT-X messages to up to two listeners, and each logged contact as ADIF).
import { useApp, usePage } from "../../frame/pageContext";
import { NumberSetting, SettingsGroup, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import { LogbookLinkPanel } from "./LogbookLinkPanel";
import type { ReportingSettings } from "./settings";
import { SharedLogPanel } from "./SharedLogPanel";

const FOLDER_NOTE = "Empty: the program's data folder. A name that is not a full path lies inside the data folder.";

export function ReportingSettingsPanel() {
  const { actions } = usePage();
  const r = useApp((s) => s.settings.reporting);
  const change = (fn: (d: ReportingSettings) => void) => actions.changeSettings((d) => fn(d.reporting));
  return (
    <>
      <SettingsGroup title="Files">
        <SwitchSetting
          label='Write every decode to "ALL.TXT"'
          value={r.log_all_txt}
          onChange={(on) => change((d) => void (d.log_all_txt = on))}
          note="One line per decoded message, added as each slot is decoded."
        />
        <TextSetting label='Folder of "ALL.TXT"' value={r.log_dir} wide onChange={(v) => change((d) => void (d.log_dir = v))} note={FOLDER_NOTE} />
        <TextSetting
          label="ADIF log folder"
          value={r.adif_dir}
          wide
          onChange={(v) => change((d) => void (d.adif_dir = v))}
          note="Every logged contact is also added to quorvane_decoder.adi here. Empty: the program's data folder."
        />
      </SettingsGroup>
      <SharedLogPanel />
      <LogbookLinkPanel />
      <SettingsGroup title="UDP out (WSJT-X messages)">
        <SwitchSetting
          label="Send decodes, status and logged contacts"
          value={r.udp}
          onChange={(on) => change((d) => void (d.udp = on))}
          note="Loggers and maps that follow WSJT-X follow this program too; a Reply from one of them calls the station, a Halt Tx stops sending."
        />
        <TextSetting label="Address" value={r.udp_host} placeholder="127.0.0.1" onChange={(v) => change((d) => void (d.udp_host = v))} />
        <NumberSetting label="Port" value={r.udp_port} min={1} max={65535} onChange={(v) => change((d) => void (d.udp_port = v))} />
        <TextSetting
          label="Program id"
          value={r.udp_id}
          maxLength={64}
          onChange={(v) => change((d) => void (d.udp_id = v))}
          note="The name the other programs show for this one."
        />
        <SwitchSetting label="Also send to a second listener" value={r.udp2} onChange={(on) => change((d) => void (d.udp2 = on))} />
        <TextSetting label="Second address" value={r.udp2_host} placeholder="127.0.0.1" onChange={(v) => change((d) => void (d.udp2_host = v))} />
        <NumberSetting label="Second port" value={r.udp2_port} min={1} max={65535} onChange={(v) => change((d) => void (d.udp2_port = v))} />
      </SettingsGroup>
      <SettingsGroup title="Logged contacts to a logger (ADIF over UDP)">
        <SwitchSetting
          label="Send each logged contact as an ADIF record"
          value={r.hrd}
          onChange={(on) => change((d) => void (d.hrd = on))}
          note="For loggers that listen for plain ADIF records."
        />
        <TextSetting label="Address" value={r.hrd_host} placeholder="127.0.0.1" onChange={(v) => change((d) => void (d.hrd_host = v))} />
        <NumberSetting label="Port" value={r.hrd_port} min={1} max={65535} onChange={(v) => change((d) => void (d.hrd_port = v))} />
      </SettingsGroup>
    </>
  );
}
