// The settings dialog's receive panels: the sound card and its channel, the recordings, the
// decoder, how much of the processor it takes, and the waterfall and tables in the display.
import type { SettingsPanels } from "../../app/settingsDialog";
import { useApp, usePage } from "../../frame/pageContext";
import { ChoiceSetting, NumberSetting, SettingsGroup, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import { DECODER_PRESETS } from "./decoderPresets";
import { InputSettingsPanel } from "./InputSettingsPanel";
import { cpuMode, hardwareThreads, threadsInUse } from "./decoderOpts";
import { PALETTE_NAMES } from "./waterfallMath";

const CHANNELS = [
  ["left", "Left (or mono)"],
  ["right", "Right"],
  ["mix", "Both, mixed"],
] as const;

function AudioPanel() {
  const { actions, bridge } = usePage();
  const audio = useApp((s) => s.settings.audio);
  const devices = useApp((s) => s.devices);
  const inputs = devices?.inputs ?? [];
  const names = inputs.map((d) => d.name);
  // A device saved earlier stays choosable while it is unplugged.
  const choices: (readonly [string, string])[] = [
    ["", "System default input"],
    ...names.map((n, i) => [n, inputs[i].is_default ? `${n} (default)` : n] as const),
    ...(audio.input !== "" && !names.includes(audio.input) ? [[audio.input, `${audio.input} (not found)`] as const] : []),
  ];
  const change = (fn: (a: typeof audio) => void) => actions.changeSettings((d) => fn(d.audio));
  return (
    <>
      <SettingsGroup title="Receive">
        <ChoiceSetting
          label="Input device"
          value={audio.input}
          choices={choices}
          onChange={(v) => change((a) => void (a.input = v))}
          note={'"pulse" and "default" record from the sound server\'s default source; "pulse:" followed by a source\'s name records from that source (a sound card, or the monitor of an output that an SDR program plays into).'}
        />
        <ChoiceSetting
          label="Channel"
          value={audio.channel}
          choices={CHANNELS}
          onChange={(v) => change((a) => void (a.channel = v))}
          note="Which side of a stereo input carries the radio's audio; a mono input is used as it is."
        />
        <SwitchSetting label="Start receiving when the program starts" value={audio.auto_start} onChange={(on) => change((a) => void (a.auto_start = on))} />
      </SettingsGroup>
      <SettingsGroup title="Recordings">
        <SwitchSetting label="Save each decoded slot as a WAV file" value={audio.save_wavs} onChange={(on) => change((a) => void (a.save_wavs = on))} />
        <TextSetting label="Folder for WAV files" value={audio.wav_dir} onChange={(v) => change((a) => void (a.wav_dir = v))} note="Nothing is saved while this is empty." />
        <TextSetting label="Replay folder" value={audio.replay_folder} onChange={(v) => change((a) => void (a.replay_folder = v))} />
        <button
          type="button"
          onClick={() =>
            void bridge.pickFolder("Folder with FT8 .wav recordings").then((folder) => folder !== null && change((a) => void (a.replay_folder = folder)))
          }
        >
          Choose folder…
        </button>
        <NumberSetting label="Replay speed" value={audio.replay_speed} min={0.25} max={200} step={0.25} onChange={(v) => change((a) => void (a.replay_speed = v))} />
      </SettingsGroup>
    </>
  );
}

function DecoderPanel() {
  const { actions } = usePage();
  const decoder = useApp((s) => s.settings.decoder);
  const presets = [...DECODER_PRESETS.map((p) => [p.id, p.label] as const), ...(decoder.depth === "custom" ? [["custom", "Custom"] as const] : [])];
  const change = (fn: (d: typeof decoder) => void) => actions.changeSettings((d) => fn(d.decoder));
  return (
    <>
      <SettingsGroup title="Depth">
        <ChoiceSetting label="Preset" value={decoder.depth} choices={presets} onChange={(id) => actions.choosePreset(id)} note="Deeper presets find weaker signals and take more processor time." />
        <NumberSetting label="Passes" value={decoder.passes} min={1} max={8} onChange={(v) => change((d) => void (d.passes = v))} />
        <NumberSetting label="Ordered-statistics depth" value={decoder.osd_order} min={0} max={3} onChange={(v) => change((d) => void (d.osd_order = v))} />
        <SwitchSetting label="Subtract decoded signals between passes" value={decoder.subtract} onChange={(on) => change((d) => void (d.subtract = on))} />
        <SwitchSetting label="A-priori decoding from calls already heard" value={decoder.ap} onChange={(on) => change((d) => void (d.ap = on))} />
      </SettingsGroup>
      <SettingsGroup title="Range and timing">
        <NumberSetting label="Lowest frequency (Hz)" value={decoder.f_min} min={0} max={4000} onChange={(v) => change((d) => void (d.f_min = v))} />
        <NumberSetting label="Highest frequency (Hz)" value={decoder.f_max} min={0} max={4000} onChange={(v) => change((d) => void (d.f_max = v))} />
        <SwitchSetting
          label="Decode only around the Rx frequency"
          value={decoder.rx_only_window}
          onChange={(on) => change((d) => void (d.rx_only_window = on))}
          note="For a slow machine: the decoder searches only the window below."
        />
        <NumberSetting label="Window either side (Hz)" value={decoder.rx_window_hz} min={20} max={1500} onChange={(v) => change((d) => void (d.rx_window_hz = v))} />
        <NumberSetting
          label="Decode at (s into the slot)"
          value={decoder.decode_at_s}
          min={10}
          max={14.5}
          step={0.1}
          onChange={(v) => change((d) => void (d.decode_at_s = v))}
          note="FT8 only; FT4 decodes at a fixed point."
        />
        <NumberSetting label="Tone matches needed" value={decoder.min_tone_matches} min={0} max={79} onChange={(v) => change((d) => void (d.min_tone_matches = v))} />
      </SettingsGroup>
    </>
  );
}

const CPU_MODES = [
  ["auto", "Automatic"],
  ["light", "Light (one thread)"],
  ["balanced", "Balanced"],
  ["full", "Full (every processor)"],
] as const;

function PerformancePanel() {
  const { actions } = usePage();
  const doc = useApp((s) => s.settings);
  const processors = useApp((s) => s.info?.threads);
  const hardware = hardwareThreads();
  const effect = `Now: ${cpuMode(doc, hardware)}, ${threadsInUse(doc, hardware, processors)}.`;
  return (
    <SettingsGroup title="Processor">
      <ChoiceSetting label="Decoder CPU use" value={doc.decoder.cpu_mode} choices={CPU_MODES} onChange={(v) => actions.changeSettings((d) => void (d.decoder.cpu_mode = v))} note={effect} />
      <NumberSetting
        label="Decoder threads"
        value={doc.decoder.threads}
        min={0}
        max={64}
        onChange={(v) => actions.changeSettings((d) => void (d.decoder.threads = v))}
        note="0 lets the CPU use above decide."
      />
      <SwitchSetting
        label="Low-power mode"
        value={doc.display.low_power}
        onChange={(on) => actions.changeSettings((d) => void (d.display.low_power = on))}
        note="One decoder thread, no spectrum, 3-D view or callsign flags, and a shorter decode list."
      />
      <SwitchSetting
        label="Draw the waterfall in batches"
        value={doc.display.light_draw}
        onChange={(on) => actions.changeSettings((d) => void (d.display.light_draw = on))}
        note="About four times a second, for slow machines."
      />
    </SettingsGroup>
  );
}

const PALETTES = PALETTE_NAMES.map((p) => [p, p[0].toUpperCase() + p.slice(1)] as const);
const ROW_PX = [1, 2, 3, 4].map((n) => [n, `${n} px`] as const);

function WaterfallPanel() {
  const { actions } = usePage();
  const display = useApp((s) => s.settings.display);
  const change = (fn: (d: typeof display) => void) => actions.changeSettings((d) => fn(d.display));
  return (
    <>
      <SettingsGroup title="Waterfall">
        <ChoiceSetting label="Palette" value={display.wf_palette} choices={PALETTES} onChange={(v) => change((d) => void (d.wf_palette = v))} />
        <SwitchSetting label="Automatic level" value={display.wf_auto} onChange={(on) => change((d) => void (d.wf_auto = on))} />
        <NumberSetting label="Floor" value={display.wf_gain} min={0} max={100} onChange={(v) => change((d) => void (d.wf_gain = v))} note="With the automatic level off." />
        <NumberSetting label="Range" value={display.wf_contrast} min={10} max={100} onChange={(v) => change((d) => void (d.wf_contrast = v))} />
        <ChoiceSetting label="Row height" value={display.wf_row_px} choices={ROW_PX} onChange={(v) => change((d) => void (d.wf_row_px = v))} />
        <NumberSetting label="Lowest shown (Hz)" value={display.wf_f_lo} min={0} max={2500} onChange={(v) => change((d) => void (d.wf_f_lo = v))} />
        <NumberSetting label="Highest shown (Hz)" value={display.wf_f_hi} min={600} max={4000} onChange={(v) => change((d) => void (d.wf_f_hi = v))} />
        <SwitchSetting label="Spectrum above the waterfall" value={display.wf_spectrum} onChange={(on) => change((d) => void (d.wf_spectrum = on))} />
        <SwitchSetting label="3-D view of the last 18 s" value={display.wf_3d} onChange={(on) => change((d) => void (d.wf_3d = on))} />
        <SwitchSetting label="Callsign flags" value={display.wf_labels} onChange={(on) => change((d) => void (d.wf_labels = on))} />
        <SwitchSetting label="Slot lines with their times" value={display.wf_slot_lines} onChange={(on) => change((d) => void (d.wf_slot_lines = on))} />
        <SwitchSetting label="Smoothing" value={display.wf_smooth} onChange={(on) => change((d) => void (d.wf_smooth = on))} />
      </SettingsGroup>
      <SettingsGroup title="Decode tables">
        <ChoiceSetting
          label="Order"
          value={display.table_order}
          choices={[["newest_top", "Newest at the top"], ["newest_bottom", "Newest at the bottom"]]}
          onChange={(v) => change((d) => void (d.table_order = v))}
        />
        <NumberSetting label="Font size (px)" value={display.table_font} min={9} max={20} onChange={(v) => change((d) => void (d.table_font = v))} />
        <NumberSetting label="Rows before the list is cut" value={display.table_rows} min={50} max={5000} onChange={(v) => change((d) => void (d.table_rows = v))} />
        <NumberSetting label="Rows kept then" value={display.table_keep} min={50} max={5000} onChange={(v) => change((d) => void (d.table_keep = v))} />
        <ChoiceSetting label="Time" value={display.time_format} choices={[["HHMMSS", "HHMMSS"], ["HH:MM:SS", "HH:MM:SS"]]} onChange={(v) => change((d) => void (d.time_format = v))} />
        <ChoiceSetting label="Distance" value={display.units} choices={[["km", "km"], ["mi", "miles"]]} onChange={(v) => change((d) => void (d.units = v))} />
        <SwitchSetting label="Show the time offset (DT)" value={display.show_dt} onChange={(on) => change((d) => void (d.show_dt = on))} />
        <SwitchSetting label="Mark a-priori and ordered-statistics decodes" value={display.show_method} onChange={(on) => change((d) => void (d.show_method = on))} />
      </SettingsGroup>
    </>
  );
}

export const RECEIVE_SETTINGS_PANELS: SettingsPanels = {
  input: InputSettingsPanel,
  audio: AudioPanel,
  decoder: DecoderPanel,
  performance: PerformancePanel,
  display: WaterfallPanel,
};
