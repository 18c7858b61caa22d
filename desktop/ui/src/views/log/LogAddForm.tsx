// The log view's form for a contact made by voice, CW or another program.
import { useState } from "react";
import { useApp, usePage } from "../../frame/pageContext";

const MODES = ["USB", "LSB", "AM", "FM", "CW", "FT8", "FT4"] as const;

function reportsFor(mode: string): string {
  if (mode === "CW") return "599";
  if (mode === "FT8" || mode === "FT4") return "-10";
  return "59";
}

export function LogAddForm({ onClose }: { onClose: () => void }) {
  const { actions } = usePage();
  const initialKhz = useApp((s) => (s.rig?.connected && s.rig.freq_hz > 0 ? s.rig.freq_hz / 1000 : s.settings.band.dial_khz));
  const [call, setCall] = useState("");
  const [grid, setGrid] = useState("");
  const [freq, setFreq] = useState(() => String(Math.round(initialKhz * 10) / 10));
  const [mode, setMode] = useState<string>(() => (initialKhz < 10_000 ? "LSB" : "USB"));
  const [sent, setSent] = useState("59");
  const [rcvd, setRcvd] = useState("59");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);

  const chooseMode = (m: string) => {
    setMode(m);
    setSent(reportsFor(m));
    setRcvd(reportsFor(m));
  };

  const submit = async () => {
    const theCall = call.trim().toUpperCase();
    const khz = Number(freq.trim().replace(",", "."));
    if (!theCall || freq.trim() === "" || !Number.isFinite(khz) || khz <= 0) {
      actions.toast("warn", "Enter the call and a frequency in kHz.");
      return;
    }
    setBusy(true);
    try {
      const comment = note.trim();
      await actions.logQso(
        { call: theCall, grid: grid.trim().toUpperCase(), rstSent: sent, rstRcvd: rcvd, timeMs: Date.now(), ...(comment ? { comment } : {}) },
        { dialHz: Math.round(khz * 1000), mode },
      );
      setCall("");
      setGrid("");
      setNote("");
    } finally {
      setBusy(false);
    }
  };

  const text = (label: string, value: string, set: (v: string) => void, extra: { upper?: boolean; max?: number; width?: number } = {}) => (
    <label className="log-field">
      <span>{label}</span>
      <input
        type="text"
        aria-label={label}
        value={value}
        maxLength={extra.max}
        style={extra.width ? { width: extra.width } : undefined}
        spellCheck={false}
        onChange={(e) => set(extra.upper ? e.target.value.toUpperCase() : e.target.value)}
      />
    </label>
  );

  return (
    <form
      className="log-add"
      aria-label="Add contact"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      {text("Call", call, setCall, { upper: true, width: 100 })}
      {text("Grid", grid, setGrid, { upper: true, max: 6, width: 70 })}
      {text("Freq kHz", freq, setFreq, { width: 90 })}
      <label className="log-field">
        <span>Mode</span>
        <select aria-label="Mode" value={mode} onChange={(e) => chooseMode(e.target.value)}>
          {MODES.map((m) => (
            <option key={m}>{m}</option>
          ))}
        </select>
      </label>
      {text("Sent", sent, setSent, { width: 50 })}
      {text("Rcvd", rcvd, setRcvd, { width: 50 })}
      {text("Note", note, setNote, { width: 180 })}
      <button type="submit" disabled={busy}>
        Log contact
      </button>
      <button type="button" onClick={onClose}>
        Close
      </button>
      <small className="log-add-note">Logged at the time you press the button (UTC). The frequency follows the rig when it is connected.</small>
    </form>
  );
}
