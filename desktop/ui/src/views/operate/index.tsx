// The operating view: the waterfall above, the band activity and the Rx-frequency decodes below.
import { useState, type MouseEvent } from "react";
import { WATERFALL_HEIGHT_KEY } from "../../app/popouts";
import { useApp } from "../../frame/pageContext";
import { StationsHeard } from "../roster/StationsHeard";
import { BandActivity, RxFrequency } from "./DecodeTables";
import { WaterfallView } from "./WaterfallView";
import { QsoPanel } from "../transmit/QsoPanel";
import { QsoStrip } from "../transmit/QsoStrip";
import { SequencePanel } from "../transmit/SequencePanel";
import { LookupCard } from "../lookup/LookupCard";
import "./operate.css";

const WF_MIN = 140;
const WF_MAX = 700;
const WF_DEFAULT = 280;
const WF_RESET = 220;
// On a short screen (a laptop's 800 px) the waterfall starts smaller, so that the decode tables
// and the QSO panel below it fit without scrolling.
const WF_SHARE_OF_WINDOW = 0.25;

const startHeight = () => Math.max(WF_MIN, Math.min(WF_DEFAULT, Math.round(window.innerHeight * WF_SHARE_OF_WINDOW)));

function storedHeight(): number {
  try {
    const v = Number(window.localStorage.getItem(WATERFALL_HEIGHT_KEY));
    return v > 0 ? Math.min(WF_MAX, Math.max(WF_MIN, v)) : startHeight();
  } catch {
    return WF_RESET;
  }
}

function saveHeight(h: number) {
  try {
    window.localStorage.setItem(WATERFALL_HEIGHT_KEY, String(Math.round(h)));
  } catch {
    // Storage refused: the height holds for this page.
  }
}

export function OperateView() {
  const sourceMode = useApp((s) => s.sourceMode);
  const rx = useApp((s) => s.rx);
  const [height, setHeight] = useState(storedHeight);

  const drag = (e: MouseEvent) => {
    const startY = e.clientY;
    const startH = height;
    const clamp = (y: number) => Math.min(window.innerHeight - 240, Math.max(WF_MIN, startH + y - startY));
    const move = (m: globalThis.MouseEvent) => setHeight(clamp(m.clientY));
    const up = (m: globalThis.MouseEvent) => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      saveHeight(clamp(m.clientY));
    };
    e.preventDefault();
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  return (
    <section className="operate" aria-label="Operate">
      {sourceMode === "replay" && (
        <p className="replay-note" data-testid="replay-note">
          Replay of recorded slots{rx.running && rx.message ? ` · ${rx.message}` : ""}: times and slots are the recordings' own, not the clock's.
        </p>
      )}
      {sourceMode !== "udp" && (
        <>
          <WaterfallView height={height} />
          <div
            className="wf-handle"
            title="Drag to resize; double-click to reset"
            onMouseDown={drag}
            onDoubleClick={() => {
              setHeight(WF_RESET);
              saveHeight(WF_RESET);
            }}
          />
        </>
      )}
      <QsoStrip />
      <div className="operate-body">
        <div className="decode-tables">
          <BandActivity />
          <RxFrequency />
          <StationsHeard />
        </div>
        <div className="transmit-column">
          <QsoPanel />
          <SequencePanel />
          <LookupCard compact />
        </div>
      </div>
    </section>
  );
}
