import { describe, expect, it } from "vitest";
import {
  addLine,
  initialLinkState,
  linkUiEvent,
  qualityChip,
  readStatus,
  speedChip,
  stateLine,
  statusChanged,
  txChanged,
  type LinkViewState,
} from "./linkState";

const url = (b64: string) => `blob:${b64}`;

/** The state after the "link-ui" events, one after another. */
function after(events: object[], from: LinkViewState = initialLinkState()): LinkViewState {
  return events.reduce<LinkViewState>((s, e) => ({ ...s, ...linkUiEvent(s, e, url) }), from);
}

describe("link-ui events as log lines", () => {
  it.each<[string, object, { dir: string; text: string }]>([
    ["we called", { type: "connected", peer: "K1ABC", role: "Master", session: 7 }, { dir: "sys", text: "Connected to K1ABC (you called)." }],
    ["they called", { type: "connected", peer: "W9XYZ", role: "Slave", session: 513 }, { dir: "sys", text: "Connected to W9XYZ (they called)." }],
    ["connect failed", { type: "connect_failed", message: "no answer" }, { dir: "sys", text: "Could not connect: no answer." }],
    ["disconnected", { type: "disconnected", message: "closed by peer" }, { dir: "sys", text: "Disconnected: closed by peer." }],
    ["chat", { type: "text", from: "K1ABC", text: "<b>73</b> & Grüße" }, { dir: "in", text: "<b>73</b> & Grüße" }],
    ["dropped", { type: "dropped", what: "a chat line" }, { dir: "sys", text: "Gave up on a chat line after too many tries." }],
    ["identified", { type: "id", call: "K1ABC" }, { dir: "sys", text: "K1ABC identified." }],
    ["picture failed", { type: "image_failed", img: 2, reason: "bad CRC" }, { dir: "sys", text: "Picture failed: bad CRC." }],
    ["picture refused", { type: "image_refused", reason: "picture too big to send" }, { dir: "sys", text: "Picture refused: picture too big to send." }],
    ["picture sent", { type: "image_sent", img: 2 }, { dir: "sys", text: "Your picture arrived complete." }],
  ])("%s", (_name, event, line) => {
    expect(after([event]).lines).toEqual([line]);
  });

  it.each([{ type: "started" }, { type: "text_sent", id: 3 }, { type: "level", tx: 2, asked: 3 }, { type: "quality", snr: 4, peer_snr: -7 }, { type: "new" }, "text", null])(
    "shows nothing of %j",
    (event) => {
      expect(linkUiEvent(initialLinkState(), event, url)).toEqual({});
    },
  );

  it("keeps the newest 400 lines before each new one", () => {
    let lines = addLine([], { dir: "sys", text: "0" });
    for (let i = 1; i < 450; i++) lines = addLine(lines, { dir: "sys", text: String(i) });
    expect(lines).toHaveLength(401);
    expect([lines[0].text, lines.at(-1)!.text]).toEqual(["49", "449"]);
  });

  it("shows a stream error and a stop of the back end", () => {
    const running = { ...initialLinkState(), running: true, txOn: true, status: readStatus({ state: "Idle" }) };
    expect(after([{ type: "error", message: "audio stream: gone" }], running).error).toBe("audio stream: gone");
    expect(after([{ type: "stopped" }], running)).toMatchObject({ running: false, status: null, txOn: false });
  });
});

describe("the stations heard", () => {
  const heard = (call: string, snr: number | null = -5) => ({ type: "heard", call, locator: "FN42", snr });

  it("puts a station heard again first with its new values", () => {
    const s = after([heard("K1ABC", -10), heard("W9XYZ"), heard("K1ABC", 3)]);
    expect(s.heard).toEqual([
      { call: "K1ABC", locator: "FN42", snr: 3 },
      { call: "W9XYZ", locator: "FN42", snr: -5 },
    ]);
  });

  it("keeps 40 calls: the 41st drops the oldest", () => {
    const s = after(Array.from({ length: 41 }, (_, i) => heard(`K${i}AA`)));
    expect(s.heard).toHaveLength(40);
    expect([s.heard[0].call, s.heard.at(-1)!.call]).toEqual(["K40AA", "K1AA"]);
  });

  it("keeps an SNR that is not a number as unknown", () => {
    expect(after([heard("K1ABC", null)]).heard[0].snr).toBeNull();
  });
});

describe("a picture coming in", () => {
  const started = (img: number, caption = "") => ({ type: "image_started", img, width: 160, height: 120, total: 4000, blocks: 21, caption });

  it("follows only its own transfer and becomes a picture once, with the line's text as caption", () => {
    let s = after([started(3, "shack"), started(4)]);
    expect(s.lines.map((l) => l.text)).toEqual(["Picture: shack", "Picture coming in"]);
    s = after(
      [
        { type: "image_progress", img: 3, have: 5, of: 21 },
        { type: "image_progress", img: 3, have: 9, of: 21 },
      ],
      s,
    );
    expect(s.lines.map((l) => l.progress)).toEqual([
      { img: 3, have: 9, of: 21 },
      { img: 4, have: 0, of: 21 },
    ]);
    s = after([{ type: "image_done", img: 3, data_b64: "AQID" }], s);
    expect(s.lines[0]).toEqual({ dir: "in", text: "Picture: shack", picture: { url: "blob:AQID", caption: "Picture: shack", sent: false } });
    // Later events of the same picture leave it as it is.
    const done = after(
      [
        { type: "image_progress", img: 3, have: 1, of: 21 },
        { type: "image_done", img: 3, data_b64: "BBBB" },
      ],
      s,
    );
    expect(done.lines[0]).toEqual(s.lines[0]);
    expect(done.lines[1].progress).toEqual({ img: 4, have: 0, of: 21 });
  });
});

describe("status, level and transmit events", () => {
  it.each<[string, boolean]>([
    ["CallingCq", true],
    ["Idle", false],
    ["Connected", false],
  ])("a status in state %s sets CQ to %s", (state, cq) => {
    expect(statusChanged({ state, role: "Master", peer: "", tx_level: 1, asked_level: 1, rx_snr: null, peer_snr: 0, transmitting: false, sending: false }).cq).toBe(cq);
  });

  it.each<[object, Partial<LinkViewState>]>([
    [{ state: "tx" }, { txOn: true }],
    [{ state: "done", detail: "" }, { txOn: false }],
    [{ state: "error", detail: "audio output device not found" }, { txOn: false, error: "audio output device not found" }],
    [{ state: "error", detail: "" }, { txOn: false, error: "transmit problem" }],
    [{ state: "error" }, { txOn: false, error: "transmit problem" }],
  ])("link-tx %j", (event, patch) => {
    expect(txChanged(event)).toEqual(patch);
  });
});

describe("the top bar's texts", () => {
  const status = (over: object) => readStatus({ state: "Idle", role: "Master", peer: "", tx_level: 1, asked_level: 1, rx_snr: 2.6, peer_snr: -7, ...over });

  it.each<[boolean, object | null, string, string]>([
    [false, null, "Stopped", "dim"],
    [true, null, "Starting…", "amber"],
    [true, { state: "Idle" }, "Listening for CQ", "amber"],
    [true, { state: "CallingCq" }, "Calling CQ", "amber"],
    [true, { state: "Connecting" }, "Calling a station", "amber"],
    [true, { state: "Connected", peer: "K1ABC" }, "Connected with K1ABC", "accent"],
    [true, { state: "Disconnecting" }, "Closing the link", "amber"],
    [true, { state: "Resetting" }, "Resetting", "amber"],
  ])("running %s, status %j", (running, over, text, tone) => {
    expect(stateLine({ running, status: over ? status(over) : null })).toEqual({ text, tone });
  });

  it("shows the speed asked for and both reports", () => {
    expect(speedChip(status({ tx_level: 2, asked_level: 2 }))).toBe("Speed L2");
    expect(speedChip(status({ tx_level: 2, asked_level: 3 }))).toBe("Speed L2 (asking L3)");
    expect(qualityChip(status({}))).toBe("Heard 3 dB · they hear you -7 dB");
    expect(qualityChip(status({ rx_snr: null }))).toBe("Heard ? dB · they hear you -7 dB");
  });
});
