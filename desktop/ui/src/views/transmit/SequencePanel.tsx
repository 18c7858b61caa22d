// The Sequence panel: the callers waiting in line and the contact's log, newest first.
import { utcTime } from "../../frame/format";
import { useApp, usePage } from "../../frame/pageContext";
import { dxccCountry } from "../operate/neighbours";
import { parseMessage } from "../operate/parseMessage";
import type { SeqEntry } from "./slice";

function signedDb(snr: number): string {
  return `${snr > 0 ? "+" : ""}${snr} dB`;
}

/** The other station of a line, unless that is the operator. */
function otherStation(entry: SeqEntry, myCall: string): string | null {
  if (entry.dir === "info") return null;
  const p = parseMessage(entry.text);
  const call = entry.dir === "rx" || p.to === myCall ? p.from : p.to;
  return call && call !== myCall ? call : null;
}

export function SequencePanel() {
  const { actions, store } = usePage();
  const seq = useApp((s) => s.seq);
  const waiting = useApp((s) => s.waiting);
  const myCall = useApp((s) => s.settings.station.call.trim().toUpperCase());
  const call = (entry: SeqEntry) => {
    const other = otherStation(entry, myCall);
    if (!other) return;
    const freq = typeof entry.freq === "number" ? entry.freq : undefined;
    actions.selectCall(other, freq);
    const grid = parseMessage(entry.text).grid ?? store.get().heard[other]?.grid ?? null;
    actions.callStation(other, grid, typeof entry.slot_ms === "number" ? entry.slot_ms : null);
  };
  return (
    <section className="sequence-panel" aria-label="Sequence" data-testid="sequence-panel">
      <header>
        <h3>Sequence</h3>
        <small>{seq.length} events</small>
        <button type="button" className="chip" title="Clear this list only (does not touch the QSO or messages)" onClick={() => store.set({ seq: [] })}>
          Clear
        </button>
      </header>
      {waiting.length > 0 && (
        <div className="waiting">
          <h4>Waiting for you · {waiting.length}</h4>
          <ol>
            {waiting.map((w, i) => (
              <li
                key={w.call}
                className={i === 0 ? "first" : undefined}
                title="Click: move to the front of the line · Double-click: call this station now"
                onClick={() => actions.promoteWaiter(w.call)}
                onDoubleClick={() => {
                  actions.selectCall(w.call, w.freq);
                  actions.callStation(w.call, w.grid, w.slot_ms);
                }}
              >
                {i + 1}. <b>{w.call}</b> {signedDb(w.snr)}
                {w.grid ? ` · ${w.grid}` : ""} {dxccCountry(w.call) ?? ""}
                {i === 0 ? " · next" : ""}
                <button
                  type="button"
                  title="Take this station out of the line"
                  onClick={(e) => {
                    e.stopPropagation();
                    actions.dropWaiter(w.call);
                  }}
                >
                  x
                </button>
              </li>
            ))}
          </ol>
        </div>
      )}
      <div className="seq-log">
        {seq.length === 0 ? (
          <p className="empty">Calls, replies and every message sent appear here as a QSO unfolds.</p>
        ) : (
          [...seq].reverse().map((e) => {
            const toMe = e.dir === "rx" && parseMessage(e.text).to === myCall;
            const other = otherStation(e, myCall);
            const country = e.dir === "info" ? (e.text.startsWith("Calling ") ? dxccCountry(e.text.slice(8)) : null) : other ? dxccCountry(other) : null;
            return (
              <div
                key={e.id}
                className={toMe ? "seq-line to-me" : "seq-line"}
                data-dir={e.dir}
                title={e.dir !== "info" ? "Double-click to call this station" : undefined}
                onDoubleClick={() => call(e)}
              >
                <span className="t">{utcTime(e.t)}</span>
                <span className="dir">{e.dir === "tx" ? "TX" : e.dir === "rx" ? "RX" : "··"}</span>
                <span className="text">{e.text}</span>
                {typeof e.snr === "number" && (
                  <span className="db">
                    {signedDb(e.snr)}
                    {typeof e.freq === "number" ? ` · ${Math.round(e.freq)} Hz` : ""}
                  </span>
                )}
                {country && <span className="country">{country}</span>}
              </div>
            );
          })
        )}
      </div>
    </section>
  );
}
