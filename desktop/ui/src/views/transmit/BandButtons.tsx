// The band controls beside the strips: one button per band in the "now" strip, the contest's own
// band row under it, and the status bar's "Match radio" while the program does not follow the rig.
import { groupedMhz } from "../../frame/format";
import { useApp, usePage } from "../../frame/pageContext";
import { peerName } from "./actions";
import { BAND_TABLE, bandDialKhz, dialKey } from "./bandPlan";
import { CONTEST_DEFINITIONS } from "./contestDefinitions";

export function BandButtons() {
  const { actions } = usePage();
  const settings = useApp((s) => s.settings);
  const udp = useApp((s) => s.sourceMode === "udp");
  const peer = useApp((s) => s.udp);
  const std = { ...settings, contest: { ...settings.contest, type: "none" } };
  return (
    <span className="band-buttons" role="group" aria-label="Bands">
      {BAND_TABLE.map((row) => {
        const dial = bandDialKhz(std, row.band, settings.mode, false, CONTEST_DEFINITIONS) ?? row.ft8;
        return (
          <button
            key={row.band}
            type="button"
            aria-pressed={settings.band.name === row.band}
            disabled={udp}
            title={udp ? `${row.band}: change the band in ${peerName(peer, "JTDX / WSJT-X")}` : `${row.band} · ${(dial / 1000).toFixed(4)} MHz`}
            onClick={() => actions.setBand(row.band, dial)}
          >
            {row.band}
          </button>
        );
      })}
    </span>
  );
}

export function ContestBandRow() {
  const { actions } = usePage();
  const settings = useApp((s) => s.settings);
  const udp = useApp((s) => s.sourceMode === "udp");
  const contest = CONTEST_DEFINITIONS[settings.contest.type];
  if (!contest) return null;
  const modes = contest.modes ?? ["FT8", "FT4"];
  const mode = modes.includes(settings.mode) ? settings.mode : modes[0];
  const go = (m: string, band: string, dial: number) => {
    if (m !== settings.mode) actions.setMode(m as "FT8" | "FT4", true);
    actions.setBand(band, dial);
  };
  const chips = BAND_TABLE.filter((r) => !contest.bands || contest.bands.includes(r.band)).flatMap((row) => {
    const main = bandDialKhz(settings, row.band, mode, true, CONTEST_DEFINITIONS) ?? row.ft8;
    const builtIn = contest.freqs?.[dialKey(row.band, mode)];
    const alts = (contest.alts?.[dialKey(row.band, mode)] ?? []).filter((k) => k !== builtIn);
    const dials = [main, ...alts.filter((k) => k !== main)];
    return dials.map((dial) => ({ band: row.band, dial, label: dials.length > 1 ? `${row.band} ${dial}` : row.band }));
  });
  const client = settings.input.source === "udp" ? "JTDX / WSJT-X" : "the other program";
  return (
    <div className="contest-band-row" role="group" aria-label={`${contest.label} bands`}>
      <b>{contest.label}</b>
      {modes.map((m) => (
        <button
          key={m}
          type="button"
          aria-pressed={m === settings.mode}
          disabled={udp}
          title={`${m} on ${settings.band.name} at the contest frequency`}
          onClick={() => go(m, settings.band.name, bandDialKhz(settings, settings.band.name, m, true, CONTEST_DEFINITIONS) ?? settings.band.dial_khz)}
        >
          {m}
        </button>
      ))}
      {chips.map((c) => (
        <button
          key={`${c.band}:${c.dial}`}
          type="button"
          disabled={udp}
          aria-pressed={mode === settings.mode && c.band === settings.band.name && Math.abs(c.dial - settings.band.dial_khz) <= 0.5}
          title={`${c.band} · ${(c.dial / 1000).toFixed(4)} MHz (${contest.label})`}
          onClick={() => go(mode, c.band, c.dial)}
        >
          {c.label}
        </button>
      ))}
      {udp && <span>Change band in {client}.</span>}
    </div>
  );
}

export function MatchRadioButton() {
  const { actions } = usePage();
  const rig = useApp((s) => s.rig);
  const band = useApp((s) => s.settings.band);
  const follow = useApp((s) => s.settings.radio.follow_rig);
  const digits = useApp((s) => s.settings.display.dial_mhz_digits);
  const udp = useApp((s) => s.sourceMode === "udp");
  if (follow || udp || !rig?.connected || !rig.online || Math.abs(rig.freq_hz / 1000 - band.dial_khz) <= 0.005) return null;
  return (
    <button
      type="button"
      className="match-radio"
      title={`${rig.name}: the radio is on a different frequency from the program's dial (${groupedMhz(band.dial_khz, digits)}). Follow rig is off in Settings, Radio & PTT, so the program does not follow the radio. Click to use the radio's frequency.`}
      onClick={() => actions.matchRadio()}
    >
      ≠ program · Match radio
    </button>
  );
}
