// The slot clock of the top strip and the slot progress line under it.
import { useApp } from "./pageContext";
import { utcClockTooltip } from "../views/clock/status";
import { localTime, slotClock, utcTime } from "./format";
import { useNow } from "./useNow";

const TICK_MS = 100;
const RADIUS = 15;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

function useSlotClock() {
  const now = useNow(TICK_MS);
  const offset = useApp((s) => s.clockOffset);
  const slotMs = useApp((s) => s.slotMs);
  return slotClock(now + offset, slotMs);
}

function zoneName(t: number): string | null {
  const part = new Intl.DateTimeFormat("en-GB", { timeZoneName: "short" })
    .formatToParts(new Date(t))
    .find((p) => p.type === "timeZoneName");
  return part?.value ?? null;
}

export function SlotClockGroup() {
  const c = useSlotClock();
  const sync = useApp((s) => s.timeSync);
  const zone = zoneName(c.t);
  const parityWord = c.parity === 0 ? "even" : "odd";
  return (
    <div className="slot-clock" title={`${c.parity === 0 ? "Even" : "Odd"} slot`}>
      {/* The paint is also given as attributes, which the style sheet overrides: a capture of the
          page (the support ticket's screenshot) copies an SVG's inner elements without it. */}
      <svg width="38" height="38" viewBox="0 0 38 38" aria-hidden="true">
        <circle cx="19" cy="19" r={RADIUS} className="ring-bg" fill="none" stroke="#2a3342" strokeWidth={3} />
        <circle
          cx="19"
          cy="19"
          r={RADIUS}
          className="ring-fg"
          fill="none"
          stroke="currentColor"
          strokeWidth={3}
          strokeLinecap="round"
          strokeDasharray={CIRCUMFERENCE}
          strokeDashoffset={CIRCUMFERENCE * (1 - c.into)}
          transform="rotate(-90 19 19)"
        />
        <text x="19" y="22.5" textAnchor="middle" className="ring-num" fill="currentColor" fontSize={10} fontWeight="bold" fontFamily="monospace">
          {Math.ceil(c.leftMs / 1000)}
        </text>
      </svg>
      <div className="countdown">
        <b>{(c.leftMs / 1000).toFixed(1)}s</b>
        <small>next slot · {parityWord}</small>
      </div>
      <div className="clock" title={utcClockTooltip(sync)}>
        <b>{utcTime(c.t)}</b>
        <small>UTC</small>
      </div>
      <div className="clock local" title={`Local time on this PC${zone ? ` (${zone})` : ""}`}>
        <b>{localTime(c.t)}</b>
        <small>LOCAL{zone ? ` ${zone}` : ""}</small>
      </div>
    </div>
  );
}

export function SlotProgressLine() {
  const c = useSlotClock();
  const onAir = useApp((s) => s.tx?.state === "tx" || (s.sourceMode === "udp" && Boolean((s.udp as { transmitting?: boolean }).transmitting)));
  return (
    <div className="slot-line">
      <div className={onAir ? "slot-fill on-air" : "slot-fill"} style={{ width: `${c.into * 100}%` }} />
    </div>
  );
}
