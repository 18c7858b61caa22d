// The main window: top strip, rail, the selected view with its header, the strips below.
import { Suspense } from "react";
import { usePage, useApp } from "./pageContext";
import { CloseDialog, QuestionDialog, Toasts, UpdateDialog } from "./Overlays";
import { Rail } from "./Rail";
import { SettingsDialog } from "./SettingsDialog";
import { StatusLine } from "./StatusLine";
import { StatusStrip } from "./StatusStrip";
import { TopStrip } from "./TopStrip";
import { StripWidgets } from "./StripWidgets";

export function Frame() {
  const { actions, popouts, parts } = usePage();
  const ready = useApp((s) => s.ready);
  const view = useApp((s) => s.view);
  const entry = parts.viewEntry(view);
  const View = entry.component;
  return (
    <div className="frame">
      <TopStrip />
      <StatusStrip />
      <StripWidgets place="row" />
      <div className="frame-body">
        <Rail />
        <main className="view" data-testid="view" data-view={view}>
          {view !== "operate" && (
            <div className="view-head">
              <h2>{entry.label}</h2>
              {entry.popout && (
                <button type="button" onClick={() => void popouts.open(entry.popout!)}>
                  Pop out
                </button>
              )}
              <button type="button" onClick={() => actions.setView("operate")}>
                Close
              </button>
            </div>
          )}
          {ready ? (
            // A view loaded on demand shows the loading line until its code is there.
            <Suspense fallback={<p className="loading">Loading…</p>}>
              <View />
            </Suspense>
          ) : (
            <p className="loading">Loading…</p>
          )}
        </main>
      </div>
      <StatusLine />
      <Toasts />
      <CloseDialog />
      <UpdateDialog />
      <SettingsDialog />
      {/* Last: a question asked from inside the settings stands above them. */}
      <QuestionDialog />
    </div>
  );
}
