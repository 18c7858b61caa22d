// What the link view shows, and how the link's events change it. Air text stays plain text here;
// the view renders it as text only.

export interface LinkStatus {
  state: string;
  role: string;
  peer: string;
  tx_level: number;
  asked_level: number;
  rx_snr: number | null;
  peer_snr: number;
  transmitting: boolean;
  sending: boolean;
}

export interface LinkLine {
  dir: "in" | "out" | "sys";
  text: string;
  picture?: { url: string; caption: string; sent: boolean };
  progress?: { img: number; have: number; of: number };
}

export interface HeardEntry {
  call: string;
  locator: string;
  snr: number | null;
}

export interface LinkViewState {
  running: boolean;
  starting: boolean;
  status: LinkStatus | null;
  lines: LinkLine[];
  heard: HeardEntry[];
  rx: { peak: number | null; rms: number | null };
  txOn: boolean;
  error: string | null;
  cq: boolean;
}

export const initialLinkState = (): LinkViewState => ({
  running: false,
  starting: false,
  status: null,
  lines: [],
  heard: [],
  rx: { peak: 0, rms: 0 },
  txOn: false,
  error: null,
  cq: false,
});

const LINES_KEPT = 400;
const HEARD_KEPT = 40;

type Payload = Record<string, unknown>;

function record(value: unknown): Payload {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Payload) : {};
}
const text = (p: Payload, key: string) => (typeof p[key] === "string" ? p[key] : "");
const numberOrNull = (p: Payload, key: string) => (typeof p[key] === "number" && Number.isFinite(p[key]) ? p[key] : null);
const int = (p: Payload, key: string) => numberOrNull(p, key) ?? 0;

/** The log with one more line; the list is cut to its newest 400 before each line. */
export function addLine(lines: readonly LinkLine[], line: LinkLine): LinkLine[] {
  return [...lines.slice(-LINES_KEPT), line];
}

export const sysLine = (t: string): LinkLine => ({ dir: "sys", text: t });

/** The heard list, newest first, one entry per call. */
export function addHeard(heard: readonly HeardEntry[], entry: HeardEntry): HeardEntry[] {
  return [entry, ...heard.filter((h) => h.call !== entry.call)].slice(0, HEARD_KEPT);
}

export function readStatus(value: unknown): LinkStatus {
  const p = record(value);
  return {
    state: text(p, "state"),
    role: text(p, "role"),
    peer: text(p, "peer"),
    tx_level: int(p, "tx_level"),
    asked_level: int(p, "asked_level"),
    rx_snr: numberOrNull(p, "rx_snr"),
    peer_snr: int(p, "peer_snr"),
    transmitting: p.transmitting === true,
    sending: p.sending === true,
  };
}

export function statusChanged(value: unknown): Partial<LinkViewState> {
  const status = readStatus(value);
  return { status, cq: status.state === "CallingCq" };
}

export function levelChanged(value: unknown): Partial<LinkViewState> {
  const p = record(value);
  return { rx: { peak: numberOrNull(p, "peak"), rms: numberOrNull(p, "rms") } };
}

export function txChanged(value: unknown): Partial<LinkViewState> {
  const p = record(value);
  const state = text(p, "state");
  const patch: Partial<LinkViewState> = { txOn: state === "tx" };
  if (state === "error") patch.error = text(p, "detail") || "transmit problem";
  return patch;
}

function withProgress(lines: readonly LinkLine[], img: number, change: (line: LinkLine) => LinkLine): LinkLine[] {
  return lines.map((l) => (l.progress?.img === img ? change(l) : l));
}

/** A "link-ui" event. `pictureUrl` makes the address a received picture is shown from. */
export function linkUiEvent(state: LinkViewState, value: unknown, pictureUrl: (b64: string) => string): Partial<LinkViewState> {
  const p = record(value);
  const sys = (t: string) => ({ lines: addLine(state.lines, sysLine(t)) });
  switch (text(p, "type")) {
    case "heard":
      return { heard: addHeard(state.heard, { call: text(p, "call"), locator: text(p, "locator"), snr: numberOrNull(p, "snr") }) };
    case "connected":
      return sys(text(p, "role") === "Master" ? `Connected to ${text(p, "peer")} (you called).` : `Connected to ${text(p, "peer")} (they called).`);
    case "connect_failed":
      return sys(`Could not connect: ${text(p, "message")}.`);
    case "disconnected":
      return sys(`Disconnected: ${text(p, "message")}.`);
    case "text":
      return { lines: addLine(state.lines, { dir: "in", text: text(p, "text") }) };
    case "dropped":
      return sys(`Gave up on ${text(p, "what")} after too many tries.`);
    case "id":
      return sys(`${text(p, "call")} identified.`);
    case "image_started": {
      const caption = text(p, "caption");
      const line: LinkLine = { dir: "in", text: caption === "" ? "Picture coming in" : `Picture: ${caption}`, progress: { img: int(p, "img"), have: 0, of: int(p, "blocks") } };
      return { lines: addLine(state.lines, line) };
    }
    case "image_progress": {
      const img = int(p, "img");
      return { lines: withProgress(state.lines, img, (l) => ({ ...l, progress: { img, have: int(p, "have"), of: int(p, "of") } })) };
    }
    case "image_done": {
      let url: string | null = null;
      const lines = withProgress(state.lines, int(p, "img"), (l) => {
        if (l.picture) return l;
        url ??= pictureUrl(text(p, "data_b64"));
        return { dir: l.dir, text: l.text, picture: { url, caption: l.text, sent: false } };
      });
      return { lines };
    }
    case "image_failed":
      return sys(`Picture failed: ${text(p, "reason")}.`);
    case "image_refused":
      return sys(`Picture refused: ${text(p, "reason")}.`);
    case "image_sent":
      return sys("Your picture arrived complete.");
    case "error":
      return { error: text(p, "message") };
    case "stopped":
      return { running: false, status: null, txOn: false };
    default:
      // "started", "text_sent", "level" and "quality" are shown through the status.
      return {};
  }
}

const STATE_NAMES: Record<string, string> = {
  Idle: "Listening for CQ",
  CallingCq: "Calling CQ",
  Connecting: "Calling a station",
  Connected: "Connected",
  Disconnecting: "Closing the link",
};

export type Tone = "accent" | "amber" | "dim";

/** The state text of the top bar and its colour. */
export function stateLine(s: Pick<LinkViewState, "running" | "status">): { text: string; tone: Tone } {
  if (!s.running) return { text: "Stopped", tone: "dim" };
  if (!s.status) return { text: "Starting…", tone: "amber" };
  const name = STATE_NAMES[s.status.state] ?? s.status.state;
  if (s.status.state !== "Connected") return { text: name, tone: "amber" };
  return { text: `${name} with ${s.status.peer}`, tone: "accent" };
}

export const connected = (status: LinkStatus | null) => status?.state === "Connected";
/** CQ and calls start only from listening or calling CQ. */
export const canCall = (status: LinkStatus | null) => status?.state === "Idle" || status?.state === "CallingCq";

export function speedChip(status: LinkStatus): string {
  return status.tx_level === status.asked_level ? `Speed L${status.tx_level}` : `Speed L${status.tx_level} (asking L${status.asked_level})`;
}

/** A signal report rounded to whole dB; "?" before there is one. */
export const dB = (snr: number | null) => (snr === null ? "?" : String(Math.round(snr)));

export const qualityChip = (status: LinkStatus) => `Heard ${dB(status.rx_snr)} dB · they hear you ${status.peer_snr} dB`;
