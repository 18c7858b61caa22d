// The Frequencies view: the dial each band button tunes to, per mode, in the Standard table and in
// each contest's own; edits wait in a working copy until they are saved.
import { useEffect, useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";
import { BAND_TABLE, bandDialKhz, dialKey, farFromUsual, parseDialEntry, type FreqTables } from "../transmit/bandPlan";
import { CONTEST_DEFINITIONS, CONTEST_IDS } from "../transmit/contestDefinitions";
import { changedCells, saveQuestion, setCell, unsavedText, withoutTable } from "./workingCopy";
import "./freqs.css";

const MODES = ["FT8", "FT4"] as const;
const FAR_TITLE = "That is a long way from the usual frequency for this band. Check it.";

function DialCell({ value, inherited, far, onEnter }: { value: number | undefined; inherited: number; far: boolean; onEnter: (khz: number | null) => void }) {
  const [text, setText] = useState(value === undefined ? "" : String(value));
  useEffect(() => setText(value === undefined ? "" : String(value)), [value]);
  const enter = () => {
    const parsed = parseDialEntry(text);
    if (parsed === undefined) setText(value === undefined ? "" : String(value));
    else onEnter(parsed);
  };
  return (
    <span className={far ? "dial-cell far" : "dial-cell"} title={far ? FAR_TITLE : undefined}>
      <input value={text} placeholder={String(inherited)} inputMode="decimal" onChange={(e) => setText(e.target.value)} onBlur={enter} onKeyDown={(e) => e.key === "Enter" && enter()} />
      {value !== undefined && (
        <button type="button" className="reset" title="Put back the default" onClick={() => onEnter(null)}>
          ×
        </button>
      )}
    </span>
  );
}

export function FreqsView() {
  const { actions } = usePage();
  const settings = useApp((s) => s.settings);
  const saved = settings.freqs;
  const inUse = settings.contest.type in CONTEST_DEFINITIONS ? settings.contest.type : "std";
  const [tab, setTab] = useState(inUse);
  const [copy, setCopy] = useState<FreqTables>(saved);
  const changes = changedCells(saved, copy);
  // While nothing is pending, a change of the saved tables shows here.
  useEffect(() => {
    if (changes === 0) setCopy(saved);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [saved]);
  const contest = tab === "std" ? null : CONTEST_DEFINITIONS[tab];
  const label = contest?.label ?? "Standard";

  const inherited = (band: (typeof BAND_TABLE)[number], mode: string): number => {
    const key = dialKey(band.band, mode);
    const table = mode === "FT4" ? band.ft4 : band.ft8;
    if (tab === "std") return table;
    return contest?.freqs?.[key] ?? copy.std?.[key] ?? table;
  };

  const save = async () => {
    if (await actions.ask("Are you sure?", saveQuestion(changes))) actions.changeSettings((d) => void (d.freqs = copy));
  };

  return (
    <section className="freqs-view" aria-label="Frequencies">
      <p className="intro">
        The dial frequency each band button tunes to. Change as many as you like, then press Save frequencies and confirm: nothing changes until you do. The Standard table sets
        the normal band buttons, the rig strip band list and the phone. Each contest has its own table: when you choose that contest, an extra row of contest mode and band
        buttons appears under the strip and tunes from its table, while the normal buttons stay as they are. A blank box uses your Standard value, then the built-in default.
      </p>
      <div className="tabs" role="tablist">
        {["std", ...CONTEST_IDS].map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} aria-pressed={tab === id} onClick={() => setTab(id)}>
            {id === "std" ? "Standard" : CONTEST_DEFINITIONS[id].label}
            {id === inUse ? " (in use)" : ""}
          </button>
        ))}
      </div>
      {contest && (
        <p className="contest-note">
          <b>{contest.label}</b> {contest.blurb} {contest.freqNote ?? ""}{" "}
          {tab === settings.contest.type
            ? "This contest is chosen, so its contest buttons use these frequencies."
            : "Choose this contest in the contest setup to get its contest buttons."}
        </p>
      )}
      <table className="freqs-table">
        <thead>
          <tr>
            <th>Band</th>
            {MODES.map((m) => (
              <th key={m}>{m} (kHz)</th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          {BAND_TABLE.map((row) => (
            <tr key={row.band}>
              <td>{row.band}</td>
              {MODES.map((m) => {
                const key = dialKey(row.band, m);
                const value = copy[tab]?.[key];
                return (
                  <td key={m}>
                    <DialCell
                      value={value}
                      inherited={inherited(row, m)}
                      far={value !== undefined && farFromUsual(row.band, m, value)}
                      onEnter={(khz) => setCopy((c) => setCell(c, tab, key, khz))}
                    />
                  </td>
                );
              })}
              <td>
                <button
                  type="button"
                  title="Move the rig to this band"
                  onClick={() => {
                    const useContest = tab !== "std" && tab === settings.contest.type;
                    actions.setBand(row.band, bandDialKhz(settings, row.band, settings.mode, useContest, CONTEST_DEFINITIONS) ?? row.ft8);
                  }}
                >
                  Go to {row.band}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <footer className="freqs-actions">
        <span>{changes > 0 ? unsavedText(changes) : ""}</span>
        <button type="button" disabled={changes === 0} onClick={() => setCopy(saved)}>
          Discard changes
        </button>
        <button type="button" className="primary" disabled={changes === 0} onClick={() => void save()}>
          Save frequencies
        </button>
        <button type="button" disabled={!copy[tab]} onClick={() => setCopy((c) => withoutTable(c, tab))}>
          Reset {label} to defaults
        </button>
      </footer>
    </section>
  );
}
