// The settings dialog's panels of the frame's own members: the station, the display and the
// advanced switches with the crash-log export and the program's version.
import { errorText } from "../app/call";
import type { SettingsPanels } from "../app/settingsDialog";
import { groupedMhz } from "./format";
import { ChoiceSetting, NumberSetting, SettingsGroup, SwitchSetting, TextSetting } from "./settingsFields";
import { useApp, usePage } from "./pageContext";

function StationPanel() {
  const { actions } = usePage();
  const station = useApp((s) => s.settings.station);
  return (
    <SettingsGroup title="Station">
      <TextSetting
        label="Callsign"
        value={station.call}
        maxLength={13}
        placeholder="e.g. G4XYZ"
        onChange={(v) => actions.changeSettings((d) => void (d.station.call = v.trim().toUpperCase()))}
        note="Sent in every transmission; transmitting needs it."
      />
      <TextSetting
        label="Grid locator"
        value={station.grid}
        maxLength={6}
        placeholder="e.g. IO91"
        onChange={(v) => actions.changeSettings((d) => void (d.station.grid = v.trim()))}
      />
      <TextSetting label="Name" value={station.name} onChange={(v) => actions.changeSettings((d) => void (d.station.name = v))} />
      <TextSetting label="Location (QTH)" value={station.qth} onChange={(v) => actions.changeSettings((d) => void (d.station.qth = v))} />
      <NumberSetting
        label="Power (W)"
        value={station.power_w}
        min={0}
        max={10_000}
        onChange={(v) => actions.changeSettings((d) => void (d.station.power_w = v))}
      />
    </SettingsGroup>
  );
}

const THEMES = [
  ["dark", "Dark"],
  ["light", "Light"],
  ["neon", "Neon"],
] as const;

// Fewer than four decimals would hide the kHz digit an FT8 dial needs.
const DIAL_DIGITS = [6, 5, 4].map((n) => [n, groupedMhz(14074, n)] as const);

function DisplayPanel() {
  const { actions } = usePage();
  const display = useApp((s) => s.settings.display);
  return (
    <SettingsGroup title="Display">
      <ChoiceSetting
        label="Colour scheme"
        value={display.theme}
        choices={THEMES}
        onChange={(v) => actions.changeSettings((d) => void (d.display.theme = v))}
      />
      <ChoiceSetting
        label="Dial frequency"
        value={display.dial_mhz_digits}
        choices={DIAL_DIGITS}
        onChange={(v) => actions.changeSettings((d) => void (d.display.dial_mhz_digits = v))}
      />
    </SettingsGroup>
  );
}

const CRASH_LOG_TIP =
  "Saves the program's own log as a .txt file, including any crash message and every time the program started. Send it to the developer after a crash or a black screen.";

function AdvancedPanel() {
  const { actions, bridge } = usePage();
  const exportCrashLog = () =>
    bridge.crashLogExport().then(
      (path) => actions.toast("ok", `Crash log saved: ${path}`),
      (e: unknown) => actions.toast("error", `Could not save the crash log: ${errorText(e)}`),
    );
  const usageStats = useApp((s) => s.settings.advanced.usage_stats);
  const info = useApp((s) => s.info);
  return (
    <>
      <SettingsGroup title="Privacy">
        <SwitchSetting
          label="Send anonymous usage statistics"
          value={usageStats}
          onChange={(on) => actions.changeSettings((d) => void (d.advanced.usage_stats = on))}
          note={
            "The program can tell the maker's web site that it is running, so that users, versions and countries can be counted. " +
            "Only a random installation id, the program version, the operating system and the language are sent — never your callsign, name, location, log or audio."
          }
        />
      </SettingsGroup>
      <SettingsGroup title="Diagnostics">
        <div className="setting">
          <span>Window health</span>
          <span className="link-buttons">
            <button type="button" title={CRASH_LOG_TIP} onClick={() => void exportCrashLog()}>
              Export crash log
            </button>
          </span>
        </div>
      </SettingsGroup>
      <SettingsGroup title="About">
        <p data-testid="about-version">
          {info ? `${info.name} ${info.version} · ${info.core} · ${info.threads} threads` : "WYR Decoder v1.3.10"}
        </p>
      </SettingsGroup>
    </>
  );
}

export const FRAME_SETTINGS_PANELS: SettingsPanels = {
  station: StationPanel,
  display: DisplayPanel,
  advanced: AdvancedPanel,
};
