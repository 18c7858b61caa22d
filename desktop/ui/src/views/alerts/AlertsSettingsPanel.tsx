// The settings dialog's Alerts page: the alert output, volume, voice and speed, the wanted
// calls, and one group per event with its sound, its spoken text and a Test button.
import { useEffect, useState } from "react";
import type { SettingsPanels } from "../../app/settingsDialog";
import { useApp, usePage } from "../../frame/pageContext";
import { ChoiceSetting, RangeSetting, SettingsGroup, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import type { AlertEvent, AlertEventId, AlertSettings } from "../operate/settings";
import { alertOutputNote } from "./alertOutput";

export const ALERT_EVENTS_SHOWN: readonly { id: AlertEventId; label: string; hint: string }[] = [
  { id: "my_call", label: "Someone calls me", hint: "A message addressed to your callsign." },
  {
    id: "new_dxcc",
    label: "New DXCC",
    hint: "Either station is from a country that is not in your log (needs a logbook link or logged contacts).",
  },
  { id: "cq_new", label: "CQ from a station not worked", hint: "Any CQ from a call that is not in your log. Can be busy on a good band." },
  { id: "cq_dx", label: "CQ DX", hint: "Stations calling CQ DX." },
  {
    id: "wanted",
    label: "Wanted station heard",
    hint: "A call on your Wanted list (Settings, Alerts) is heard or calling. Exact calls, or a prefix ending in *, such as VK9*.",
  },
  { id: "confirmed", label: "New confirmation", hint: "A QRZ, LoTW or eQSL check finds contacts that were not confirmed before." },
  { id: "contest_mult", label: "New contest multiplier", hint: "While a contest is running: a station that would be a new multiplier on this band." },
  { id: "qso_logged", label: "QSO logged", hint: "When a contact is written to the log." },
];

const SOUNDS = [
  ["none", "None"],
  ["ding", "Ding"],
  ["chime", "Two-tone chime"],
  ["rise", "Rising three"],
  ["fanfare", "Fanfare"],
  ["blip", "Soft blip"],
  ["alarm", "Alarm"],
  ["file", "My own WAV file…"],
] as const;

export const TEST_VARS = { call: "K1ABC", country: "United States", snr: -12 };

/** The wanted field's text as a list: upper-cased, split at blanks, commas and semicolons. */
export function parseWanted(text: string): string[] {
  return text
    .toUpperCase()
    .split(/[\s,;]+/)
    .filter((w) => w !== "");
}

export function speechSpeedText(rate: number): string {
  return rate === 0 ? "normal" : rate > 0 ? `+${rate}` : String(rate);
}

function useOutputChoices(first: string): (readonly [string, string])[] {
  const outputs = useApp((s) => s.devices?.outputs ?? []);
  return [["", first], ...outputs.map((d) => [d.name, d.name] as const)];
}

function WantedField({ wanted, onChange }: { wanted: string[]; onChange: (list: string[]) => void }) {
  const [text, setText] = useState(wanted.join(", "));
  // The typed text stays as it is while it means the stored list; a change from elsewhere shows.
  useEffect(() => setText((t) => (parseWanted(t).join(",") === wanted.join(",") ? t : wanted.join(", "))), [wanted]);
  return (
    <TextSetting
      label="Wanted calls"
      value={text}
      wide
      placeholder="K1ABC, VK9*, 3Y0*"
      onChange={(v) => {
        setText(v.toUpperCase());
        onChange(parseWanted(v));
      }}
    />
  );
}

function EventGroup({ id, label, hint }: (typeof ALERT_EVENTS_SHOWN)[number]) {
  const { actions, bridge, store } = usePage();
  const event = useApp((s) => s.settings.alerts.events[id]);
  const outputs = useOutputChoices("Same as alert output");
  const [failure, setFailure] = useState<string | null>(null);
  const change = (fn: (e: AlertEvent) => void) => actions.changeSettings((d) => fn(d.alerts.events[id]));
  const test = () => {
    setFailure(null);
    const s = store.get();
    actions.raiseAlert(s.settings.alerts, id, { ...TEST_VARS, band: s.settings.band.name }, true).catch((e: unknown) => {
      setFailure(`Could not play: ${e instanceof Error ? e.message : String(e)}`);
    });
  };
  return (
    <SettingsGroup title={label}>
      <p className="setting-note">{hint}</p>
      <SwitchSetting label="Alert on this" value={event.on} onChange={(on) => change((e) => void (e.on = on))} />
      {event.on && (
        <>
          <ChoiceSetting label="Sound" value={event.sound} choices={SOUNDS} onChange={(v) => change((e) => void (e.sound = v))} />
          {event.sound === "file" && (
            <>
              <TextSetting label="WAV file" value={event.file} wide placeholder="Path to a .wav file" onChange={(v) => change((e) => void (e.file = v))} />
              <button type="button" onClick={() => void bridge.pickWav().then((path) => path !== null && change((e) => void (e.file = path)))}>
                Browse
              </button>
            </>
          )}
          <SwitchSetting label="Speak" value={event.speak} onChange={(on) => change((e) => void (e.speak = on))} note="Read a message aloud after the sound." />
          {event.speak && (
            <TextSetting
              label="Say"
              value={event.text}
              wide
              onChange={(v) => change((e) => void (e.text = v))}
              note="{call}  {country}  {band}  {snr} are filled in. Calls are read letter by letter."
            />
          )}
          <ChoiceSetting label="Output" value={event.device} choices={outputs} onChange={(v) => change((e) => void (e.device = v))} />
          <button type="button" onClick={test}>
            Test
          </button>
          {failure && (
            <p className="settings-status" data-state="bad" role="status">
              {failure}
            </p>
          )}
        </>
      )}
    </SettingsGroup>
  );
}

function AlertsPanel() {
  const { actions, bridge } = usePage();
  const alerts = useApp((s) => s.settings.alerts);
  const txOutput = useApp((s) => s.settings.audio.output);
  const outputs = useOutputChoices("System default");
  const [voices, setVoices] = useState<string[]>([]);
  // Asked each time the page is shown: voices may have been installed meanwhile.
  useEffect(() => {
    let live = true;
    bridge.listVoices().then(
      (names) => live && setVoices(names),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [bridge]);
  const change = (fn: (a: AlertSettings) => void) => actions.changeSettings((d) => fn(d.alerts));
  const voiceChoices: (readonly [string, string])[] = [["", "System default voice"], ...voices.map((v) => [v, v] as const)];
  return (
    <>
      <SettingsGroup title="Alert sounds">
        <p className="setting-note">
          Alerts play through the output you choose here, which can be different from the radio&apos;s sound card, so they come out of your PC speakers or
          headset and never onto the air.
        </p>
        <SwitchSetting label="Sounds and speech" value={alerts.sound} onChange={(on) => change((a) => void (a.sound = on))} note="Master switch for everything below." />
        <RangeSetting label="Volume" value={alerts.volume} min={0} max={100} shown={`${alerts.volume}%`} onChange={(v) => change((a) => void (a.volume = v))} />
        <ChoiceSetting
          label="Alert output"
          value={alerts.device}
          choices={outputs}
          onChange={(v) => change((a) => void (a.device = v))}
          note="Used by every alert unless an alert has its own output below."
        />
        <p className="setting-note" data-testid="alert-output-note">
          {alertOutputNote(alerts.device, txOutput)}
        </p>
        <ChoiceSetting
          label="Voice"
          value={alerts.voice}
          choices={voiceChoices}
          onChange={(v) => change((a) => void (a.voice = v))}
          note="The voices of espeak-ng, the speech synthesiser; more come with its language packages."
        />
        <RangeSetting
          label="Speech speed"
          value={alerts.speech_rate}
          min={-5}
          max={5}
          shown={speechSpeedText(alerts.speech_rate)}
          onChange={(v) => change((a) => void (a.speech_rate = v))}
        />
        <SwitchSetting
          label="Notifications"
          value={alerts.desktop_notify}
          onChange={(on) => change((a) => void (a.desktop_notify = on))}
          note="A message along the bottom status bar (no desktop pop-up) for the events switched on below: someone calling you, wanted stations, new DXCC, CQ DX, new confirmations and QSOs logged. Also for QRZ accepting an upload and for a program update. Works with the sounds on or off."
        />
      </SettingsGroup>
      <SettingsGroup title="Wanted list">
        <p className="setting-note">Calls you want to be told about. Separate with commas or spaces. A * at the end matches a whole prefix, for example VK9*, 3Y0*.</p>
        <WantedField wanted={alerts.wanted} onChange={(list) => change((a) => void (a.wanted = list))} />
        <SwitchSetting
          label="Message when QRZ Logbook takes a contact"
          value={alerts.qrz_notify}
          onChange={(on) => change((a) => void (a.qrz_notify = on))}
          note="A pop-up each time an uploaded QSO is accepted."
        />
      </SettingsGroup>
      {ALERT_EVENTS_SHOWN.map((e) => (
        <EventGroup key={e.id} {...e} />
      ))}
    </>
  );
}

export const ALERT_SETTINGS_PANELS: SettingsPanels = { alerts: AlertsPanel };
