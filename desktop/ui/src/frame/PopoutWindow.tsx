// A pop-out window: only its panel, on the state the main window sends.
import { Suspense } from "react";
import { POPOUTS, type PopoutName } from "../app/popouts";
import { Room } from "../views/Room";
import { usePage, useApp } from "./pageContext";
import { Toasts } from "./Overlays";

export function PopoutWindow({ name }: { name: PopoutName }) {
  const { actions, parts } = usePage();
  const ready = useApp((s) => s.ready);
  const mode = useApp((s) => s.settings.mode);
  const band = useApp((s) => s.settings.band.name);
  const Panel = parts.popoutPanel(name);
  const popout = POPOUTS[name];
  const title = popout.title;
  return (
    <div className="popout" data-popout={name}>
      <header className="popout-head">
        <h1>{title}</h1>
        <span data-testid="popout-band">
          {band} · {mode}
        </span>
        <div className="mode-tiles" role="group" aria-label="Mode">
          {(["FT8", "FT4"] as const).map((m) => (
            <button key={m} type="button" aria-pressed={mode === m} onClick={() => actions.setMode(m)}>
              {m}
            </button>
          ))}
        </div>
      </header>
      {ready ? (
        Panel ? (
          // A panel whose code loads on demand (the maps) shows the loading line until it is there.
          <Suspense fallback={<p className="loading">Loading…</p>}>
            <Panel />
          </Suspense>
        ) : (
          <Room id={name} title={title} later={"later" in popout ? popout.later : `The ${title} panel`} />
        )
      ) : (
        <p className="loading">Waiting for the main window…</p>
      )}
      <Toasts />
    </div>
  );
}
