// The settings dialog: the sections in a column, the chosen one's panel beside them. A section
// that no feature fills yet says what it will hold.
import { useEffect, useRef } from "react";
import { notYetText, SETTINGS_DIALOG_SECTIONS } from "../app/settingsDialog";
import { useApp, usePage } from "./pageContext";

export function SettingsDialog() {
  const { actions, parts } = usePage();
  const open = useApp((s) => s.settingsOpen);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open === null) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && actions.closeSettings();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, actions]);

  // The panel's first field takes the focus when the dialog opens or the section changes.
  useEffect(() => {
    box.current?.querySelector<HTMLElement>(".settings-panel input, .settings-panel select")?.focus();
  }, [open]);

  if (open === null) return null;
  const section = SETTINGS_DIALOG_SECTIONS.find((s) => s.id === open)!;
  const Panel = parts.settingsPanels[open];
  return (
    <div className="backdrop" onClick={(e) => e.target === e.currentTarget && actions.closeSettings()}>
      <div className="modal settings-dialog" role="dialog" aria-modal="true" aria-label="Settings" ref={box}>
        <div className="settings-head">
          <h2>Settings</h2>
          <button type="button" onClick={() => actions.closeSettings()}>
            Close
          </button>
        </div>
        <div className="settings-body">
          <nav className="settings-sections" aria-label="Settings sections">
            {SETTINGS_DIALOG_SECTIONS.map((s) => (
              <button
                key={s.id}
                type="button"
                data-section={s.id}
                className={s.id === open ? "on" : undefined}
                aria-current={s.id === open ? "page" : undefined}
                onClick={() => actions.openSettings(s.id)}
              >
                {s.label}
              </button>
            ))}
          </nav>
          <section className="settings-panel" data-section={open} aria-label={section.label}>
            <h3>{section.label}</h3>
            {Panel ? <Panel /> : <p className="not-yet">{notYetText(section)}</p>}
          </section>
        </div>
      </div>
    </div>
  );
}
