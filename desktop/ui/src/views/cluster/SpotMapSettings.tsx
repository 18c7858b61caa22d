// The decoder section's group of the map screen's spot defaults.
import { useApp, usePage } from "../../frame/pageContext";
import { ChoiceSetting, SettingsGroup, SwitchSetting } from "../../frame/settingsFields";

const SPOT_BANDS = [
  ["", "All bands"],
  ["current", "The band you are on"],
] as const;

const SPOT_WINDOWS = [
  [15, "15 minutes"],
  [30, "30 minutes"],
  [60, "1 hour"],
  [180, "3 hours"],
  [720, "12 hours"],
  [2880, "48 hours"],
] as const;

export function SpotMapSettings() {
  const { actions } = usePage();
  const spots = useApp((s) => s.settings.spots);
  const change = (fn: (s: typeof spots) => void) => actions.changeSettings((d) => fn(d.spots));
  return (
    <SettingsGroup title="Maps and DX spots">
      <p className="settings-note">Defaults for the Map screen. The chips on the map itself still change them on the fly.</p>
      <SwitchSetting label="Show DX cluster spots on the map" value={spots.enabled} onChange={(on) => change((s) => void (s.enabled = on))} />
      <ChoiceSetting label="Spots from" value={spots.band === "current" ? "current" : ""} choices={SPOT_BANDS} onChange={(v) => change((s) => void (s.band = v))} />
      <ChoiceSetting label="Spots from the last" value={spots.window_min} choices={SPOT_WINDOWS} onChange={(v) => change((s) => void (s.window_min = v))} />
    </SettingsGroup>
  );
}
