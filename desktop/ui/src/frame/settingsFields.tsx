// The settings dialog's controls: a labelled text, number, choice or switch. Each hands its new
// value to onChange; the panel turns it into a change of the settings document.
import { useEffect, useId, useState, type ReactNode } from "react";

function Row({ label, note, control }: { label: string; note?: ReactNode; control: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="setting">
      <label htmlFor={id}>{label}</label>
      {control(id)}
      {note && <small className="setting-note">{note}</small>}
    </div>
  );
}

/** What every control has: its label, its value, where a new value goes, and a note below. */
interface SettingProps<T> {
  label: string;
  value: T;
  onChange: (value: T) => void;
  note?: ReactNode;
}

interface TextProps extends SettingProps<string> {
  placeholder?: string;
  maxLength?: number;
  /** The whole width of the dialog, for host names and paths. */
  wide?: boolean;
  /** A password or key: typed hidden, never offered by the browser's autocompletion. */
  secret?: boolean;
  /** Upper-cased while typed, as callsigns are. */
  upper?: boolean;
}

export function TextSetting({ label, value, onChange, placeholder, maxLength, note, wide, secret, upper }: TextProps) {
  return (
    <Row
      label={label}
      note={note}
      control={(id) => (
        <input
          id={id}
          type={secret ? "password" : "text"}
          className={wide ? "wide" : undefined}
          value={value}
          placeholder={placeholder}
          maxLength={maxLength}
          spellCheck={false}
          autoComplete={secret ? "new-password" : undefined}
          onChange={(e) => onChange(upper ? e.target.value.toUpperCase() : e.target.value)}
        />
      )}
    />
  );
}

interface NumberProps extends SettingProps<number> {
  min: number;
  max: number;
  /** Below 1 the number may have a fraction; whole numbers otherwise. */
  step?: number;
}

/** A number within min..max (whole unless the step is finer); anything else stays in the box and
 *  is not handed on. */
export function NumberSetting({ label, value, min, max, step = 1, onChange, note }: NumberProps) {
  const [text, setText] = useState(String(value));
  // A change from elsewhere (another window, a restored backup) shows here too.
  useEffect(() => setText((t) => (Number(t) === value ? t : String(value))), [value]);
  return (
    <Row
      label={label}
      note={note}
      control={(id) => (
        <input
          id={id}
          type="number"
          min={min}
          max={max}
          step={step}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            const n = Number(e.target.value);
            const shape = step < 1 ? Number.isFinite(n) : Number.isInteger(n);
            if (e.target.value.trim() !== "" && shape && n >= min && n <= max) onChange(n);
          }}
        />
      )}
    />
  );
}

interface ChoiceProps<T extends string | number> extends SettingProps<T> {
  choices: readonly (readonly [T, string])[];
}

export function ChoiceSetting<T extends string | number>({ label, value, choices, onChange, note }: ChoiceProps<T>) {
  return (
    <Row
      label={label}
      note={note}
      control={(id) => (
        <select
          id={id}
          value={String(value)}
          onChange={(e) => {
            const chosen = choices.find(([v]) => String(v) === e.target.value);
            if (chosen) onChange(chosen[0]);
          }}
        >
          {choices.map(([v, text]) => (
            <option key={String(v)} value={String(v)}>
              {text}
            </option>
          ))}
        </select>
      )}
    />
  );
}

export function SwitchSetting({ label, value, onChange, note }: SettingProps<boolean>) {
  return (
    <div className="setting setting-switch">
      <label>
        <input type="checkbox" checked={value} onChange={(e) => onChange(e.target.checked)} />
        {label}
      </label>
      {note && <small className="setting-note">{note}</small>}
    </div>
  );
}

export function SettingsGroup({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="settings-group">
      <legend>{title}</legend>
      {children}
    </fieldset>
  );
}

/** A row that shows something instead of editing it. */
export function InfoSetting({ label, note, children }: { label: string; note?: ReactNode; children: ReactNode }) {
  return <Row label={label} note={note} control={(id) => <span id={id}>{children}</span>} />;
}

/** How a feature of the section is doing: ok, waiting, failing or switched off. */
export function SettingsStatusLine({ state, text }: { state: "ok" | "wait" | "bad" | "off"; text: string }) {
  return (
    <p className="settings-status" data-state={state} role="status">
      {text}
    </p>
  );
}

interface RangeProps extends SettingProps<number> {
  min: number;
  max: number;
  /** The value as the row shows it beside the slider ("60%", "normal"). */
  shown: string;
}

/** A slider of whole numbers with its value written beside it. */
export function RangeSetting({ label, value, min, max, shown, onChange, note }: RangeProps) {
  return (
    <Row
      label={label}
      note={note}
      control={(id) => (
        <span className="setting-range">
          <input id={id} type="range" min={min} max={max} step={1} value={value} onChange={(e) => onChange(Number(e.target.value))} />
          <output htmlFor={id}>{shown}</output>
        </span>
      )}
    />
  );
}
