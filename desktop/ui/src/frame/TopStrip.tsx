// The strip above every view: station, mode, dial, reception, slot clock, source, transmit.
import { groupedMhz, sessionLength } from "./format";
import { usePage, useApp } from "./pageContext";
import { receiveLabel } from "./statusText";
import { SlotClockGroup, SlotProgressLine } from "./SlotClock";
import { StripWidgets } from "./StripWidgets";
import { useNow } from "./useNow";
import { REPLAY_FOLDER_TITLE } from "../views/operate/reception";
import { BAND_NAMES, bandDialKhz, bandRow } from "../views/transmit/bandPlan";
import { CONTEST_DEFINITIONS } from "../views/transmit/contestDefinitions";
import { peerName } from "../views/transmit/actions";

const THEMES = [
  ["light", "Light"],
  ["dark", "Dark"],
  ["neon", "Neon"],
] as const;

export function TopStrip() {
  const { actions, kind, store } = usePage();
  const settings = useApp((s) => s.settings);
  const sourceMode = useApp((s) => s.sourceMode);
  const rig = useApp((s) => s.rig);
  const rx = useApp((s) => s.rx);
  const decoding = useApp((s) => s.decoding);
  const peak = useApp((s) => s.level.peak);
  const armed = useApp((s) => s.armed);
  const onAir = useApp((s) => s.tx?.state === "tx");
  const updateLatest = useApp((s) => s.updateLatest);
  const udp = sourceMode === "udp";
  const call = settings.station.call.trim().toUpperCase();
  const grid = settings.station.grid.trim().toUpperCase();
  const rigMode = rig?.connected && rig.online && !udp ? rig.mode : settings.mode;

  const arm = () => {
    if (call === "") {
      actions.toast("warn", "Set your callsign in Settings > Station first.");
      actions.openSettings("station");
    } else actions.setArmed(!armed);
  };

  return (
    <header className="top-strip">
      <button type="button" className="station" title="Station settings" onClick={() => actions.openSettings("station")}>
        <b>{call || "No callsign"}</b>
        <small>
          {grid || "set your grid"}
          {kind.demo ? " · demo" : ""}
        </small>
      </button>
      <div className="mode-tiles" role="group" aria-label="Mode">
        {(["FT8", "FT4"] as const).map((m) => (
          <button
            key={m}
            type="button"
            className={settings.mode === m ? "tile on" : "tile"}
            aria-pressed={settings.mode === m}
            disabled={udp}
            onClick={() => actions.setMode(m)}
          >
            {m}
            <small>{m === "FT8" ? "15 s" : "7.5 s"}</small>
          </button>
        ))}
      </div>
      <div className="dial" title={udp ? `Dial frequency reported by ${peerName(store.get().udp, "the other program")}` : "Dial frequency"}>
        <b data-testid="dial">{groupedMhz(settings.band.dial_khz, settings.display.dial_mhz_digits)}</b>
        <small>MHz · {rigMode}</small>
      </div>
      <select
        className="band-select"
        aria-label="Band"
        title="Band"
        value={settings.band.name}
        disabled={udp}
        onChange={(e) => {
          const band = e.target.value;
          actions.setBand(band, bandDialKhz(settings, band, settings.mode, false, CONTEST_DEFINITIONS) ?? bandRow(band)?.ft8 ?? settings.band.dial_khz);
        }}
      >
        {!BAND_NAMES.includes(settings.band.name) && <option value={settings.band.name}>{settings.band.name}</option>}
        {BAND_NAMES.map((b) => (
          <option key={b} value={b}>
            {b}
          </option>
        ))}
      </select>
      <StripWidgets place="top" />
      <SessionFigures />
      <button type="button" className="rx-button" onClick={() => actions.toggleReception()}>
        {receiveLabel({ sourceMode, rx, decoding })}
        {!udp && (
          <span className="rx-level">
            <span style={{ width: `${Math.min(100, (peak ?? 0) * 100)}%` }} />
          </span>
        )}
      </button>
      <SlotClockGroup />
      <select
        className="source-select"
        aria-label="Source"
        value={sourceMode}
        onChange={(e) => actions.setSourceMode(e.target.value as typeof sourceMode)}
      >
        <option value="live">{kind.demo ? "Demo playback" : "Sound card"}</option>
        {!kind.demo && <option value="replay">Replay WAVs</option>}
        <option value="udp">JTDX / WSJT-X (UDP)</option>
      </select>
      {sourceMode === "replay" && <ReplayFolderButton />}
      {!udp && (
        <>
          <button
            type="button"
            className={armed ? "arm armed" : "arm"}
            title={kind.demo ? "Arm the auto-sequencer (rehearsal only in the browser demo)" : "Arm transmitting: the sequencer will send on the air"}
            onClick={arm}
          >
            {onAir ? "On air" : armed ? "TX armed" : "Enable TX"}
          </button>
          <button type="button" className="halt" disabled={!armed} onClick={() => actions.haltTx()}>
            Halt
          </button>
        </>
      )}
      {updateLatest && (
        <button
          type="button"
          className="update"
          title={`Version ${updateLatest} is available`}
          onClick={() => store.set({ updateDialog: { kind: "update", latest: updateLatest } })}
        >
          Update
        </button>
      )}
      <div className="theme-switch" role="group" aria-label="Colour scheme">
        {THEMES.map(([id, label]) => (
          <button
            key={id}
            type="button"
            aria-pressed={settings.display.theme === id}
            onClick={() => actions.changeSettings((d) => void (d.display.theme = id))}
          >
            {label}
          </button>
        ))}
      </div>
      <SlotProgressLine />
    </header>
  );
}

function ReplayFolderButton() {
  const { actions, bridge } = usePage();
  const folder = useApp((s) => s.settings.audio.replay_folder);
  const choose = async () => {
    const chosen = await bridge.pickFolder(REPLAY_FOLDER_TITLE);
    if (chosen !== null) actions.changeSettings((d) => void (d.audio.replay_folder = chosen));
  };
  return (
    <button type="button" className="replay-folder" title={folder || undefined} onClick={() => void choose()}>
      {folder === "" ? "Choose folder" : folder.length > 16 ? `…${folder.slice(-16)}` : folder}
    </button>
  );
}

function SessionFigures() {
  const now = useNow(15_000);
  const start = useApp((s) => s.sessionStartMs);
  const logged = useApp((s) => s.log.length);
  const elapsed = now - start;
  const rate = elapsed >= 5 * 60_000 ? (logged / (elapsed / 3600_000)).toFixed(1) : "—";
  return (
    <div className="session">
      <b>{sessionLength(elapsed)}</b>
      <small>
        <b>{rate}</b> QSOs / hr · {logged}
      </small>
    </div>
  );
}
