// Callsign flags over the waterfall for the stations of the newest slot, in up to five lanes.
import { useApp, usePage } from "../../frame/pageContext";
import { isWorkedOnBand } from "./neighbours";
import { parseMessage } from "./parseMessage";
import { labelLanes, labelWidth, xOf, type Span } from "./waterfallMath";

const LANE_PX = 19;

export function DecodeFlags({ span, width }: { span: Span; width: number }) {
  const { actions } = usePage();
  const decodes = useApp((s) => s.decodes);
  const myCall = useApp((s) => s.settings.station.call.trim().toUpperCase());
  const partner = useApp((s) => (s.qso?.dx as string | undefined) ?? null);
  const workedBands = useApp((s) => s.workedBands);
  const band = useApp((s) => s.settings.band.name);
  const newest = decodes.length > 0 ? decodes[decodes.length - 1].slot_ms : null;
  const flags = decodes
    .filter((d) => d.slot_ms === newest)
    .map((d) => {
      const parsed = parseMessage(d.message);
      const text = parsed.from ?? "?";
      return { d, parsed, text, x: xOf(d.freq, width, span), width: labelWidth(text) };
    })
    .filter((f) => f.x >= 0 && f.x < width)
    .sort((a, b) => a.x - b.x);
  const lanes = labelLanes(flags);

  return (
    <>
      {flags.map((f, i) => {
        if (lanes[i] < 0) return null;
        const { parsed, d } = f;
        const tone =
          myCall !== "" && parsed.to === myCall
            ? "me"
            : parsed.kind === "cq"
              ? "cq"
              : partner !== null && (parsed.from === partner || parsed.to === partner)
                ? "partner"
                : "dim";
        const fresh = parsed.kind === "cq" && parsed.from !== null && !isWorkedOnBand(workedBands, parsed.from, band);
        return (
          <button
            key={`${d.freq}|${d.message}|${i}`}
            type="button"
            className={`wf-flag ${tone}${fresh ? " fresh" : ""}`}
            style={{ left: f.x, top: 26 + lanes[i] * LANE_PX, width: f.width }}
            title={`${d.message}  ${d.snr} dB  ${d.freq} Hz`}
            onClick={() => parsed.from && actions.selectCall(parsed.from, d.freq)}
            onDoubleClick={() => parsed.from && actions.callStation(parsed.from, parsed.grid, d.slot_ms)}
          >
            {f.text}
          </button>
        );
      })}
    </>
  );
}
