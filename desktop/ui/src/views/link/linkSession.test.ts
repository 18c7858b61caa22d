import { describe, expect, it, vi } from "vitest";
import { fakeTransport } from "../../app/testPage";
import { createLinkCommands } from "./commands";
import { LINK_OPTIONS_KEY } from "./linkOptions";
import { createLinkSession, createRunFilter, STARTED_LINE } from "./linkSession";

const SETTINGS = {
  station: { call: "W9XYZ", grid: "EN37" },
  audio: { input: "", channel: "left", output: "" },
  radio: { tx_level: 70, ptt: "vox", tx_delay_ms: 200 },
};

/** A session over a transport answering `link_start` and `link_cmd` as given, with a decoder that runs or not. */
function setUp(decoderRunning: boolean, start: unknown = null, cmd: unknown = null) {
  const fake = fakeTransport({ link_start: start, link_stop: null, link_cmd: cmd });
  const journal: string[] = [];
  let rxRunning = decoderRunning;
  const kept = new Map<string, string>();
  const session = createLinkSession({
    bridge: { ...createLinkCommands(fake.transport), listen: (e, fn) => fake.transport.listen(e, fn as (p: unknown) => void) },
    app: { get: () => ({ settings: SETTINGS, rx: { running: rxRunning, state: "", message: "" } }) as never },
    reception: {
      stop: () => {
        journal.push("decoder stop");
        rxRunning = false;
        return Promise.resolve();
      },
      start: () => {
        journal.push("decoder start");
        rxRunning = true;
        return Promise.resolve();
      },
    },
    storage: { getItem: (k) => kept.get(k) ?? null, setItem: (k, v) => void kept.set(k, v) },
    pictureUrl: (b64) => `blob:${b64}`,
  });
  const names = () => [...journal, ...fake.names()];
  const events = ["link-ui", "link-status", "link-level", "link-tx"];
  const listening = () => events.filter((e) => fake.listening(e));
  return { fake, session, journal, names, listening, kept };
}

describe("starting and stopping around the decoder", () => {
  it("stops a running decoder first, and starts it again only after the link stops", async () => {
    const t = setUp(true);
    await t.session.start();
    expect(t.journal).toEqual(["decoder stop"]);
    expect(t.fake.calls[0]).toEqual(["link_start", { opts: expect.objectContaining({ call: "W9XYZ", locator: "EN37", lock_level: null }) }]);
    expect(t.session.state.get()).toMatchObject({ running: true, starting: false, error: null });
    expect(t.session.state.get().lines.at(-1)).toEqual({ dir: "sys", text: STARTED_LINE });
    expect(t.listening()).toHaveLength(4);

    await t.session.stop();
    expect(t.journal).toEqual(["decoder stop", "decoder start"]);
    expect(t.fake.names()).toEqual(["link_start", "link_stop"]);
    expect(t.session.state.get()).toMatchObject({ running: false, status: null, txOn: false, cq: false });
    expect(t.listening()).toEqual([]);
  });

  it("starts the decoder again after a failed start, and shows why", async () => {
    const t = setUp(true, new Error("PTT is set to CAT but the rig is not connected (Settings > Radio & PTT)."));
    await t.session.start();
    expect(t.journal).toEqual(["decoder stop", "decoder start"]);
    expect(t.session.state.get()).toMatchObject({ running: false, starting: false, error: "PTT is set to CAT but the rig is not connected (Settings > Radio & PTT)." });
  });

  it("leaves a decoder that was not running stopped", async () => {
    const t = setUp(false);
    await t.session.start();
    await t.session.stop();
    const failed = setUp(false, new Error("audio input device not found"));
    await failed.session.start();
    expect([t.journal, failed.journal]).toEqual([[], []]);
  });

  it("on a stop of the back end keeps following the events and leaves the decoder stopped", async () => {
    const t = setUp(true);
    await t.session.start();
    t.fake.emit("link-status", { state: "Idle" });
    t.fake.emit("link-tx", { state: "tx" });
    t.fake.emit("link-ui", { type: "stopped" });
    expect(t.session.state.get()).toMatchObject({ running: false, status: null, txOn: false });
    expect(t.listening()).toHaveLength(4);
    expect(t.journal).toEqual(["decoder stop"]);
  });

  it("stops a running link when the page is left, and nothing else", async () => {
    const idle = setUp(true);
    await idle.session.leave();
    expect(idle.names()).toEqual([]);
    const t = setUp(true);
    await t.session.start();
    await t.session.leave();
    expect(t.names()).toEqual(["decoder stop", "decoder start", "link_start", "link_stop"]);
  });
});

describe("events of a link left behind", () => {
  it("are dropped once a newer link has spoken", () => {
    const runs = createRunFilter();
    runs.starting();
    runs.started(null);
    expect([{ run: 4 }, { run: 5 }, { run: 4 }, { run: 5 }, {}].map((p) => runs.accepts(p))).toEqual([true, true, false, true, true]);
  });

  it("are dropped when the start named its own link", () => {
    const runs = createRunFilter();
    runs.starting();
    runs.started(7);
    expect([{ run: 6 }, { run: 7 }, { run: 8 }].map((p) => runs.accepts(p))).toEqual([false, true, false]);
  });

  it("cannot stop a running link's view", async () => {
    const t = setUp(false, 3);
    await t.session.start();
    t.fake.emit("link-ui", { type: "stopped", run: 2 });
    expect(t.session.state.get().running).toBe(true);
    t.fake.emit("link-ui", { type: "stopped", run: 3 });
    expect(t.session.state.get().running).toBe(false);
  });
});

describe("the operator's commands", () => {
  async function connected() {
    const t = setUp(false);
    await t.session.start();
    t.fake.emit("link-status", { state: "Connected", peer: "K1ABC", tx_level: 1, asked_level: 1 });
    return t;
  }
  const sent = (t: ReturnType<typeof setUp>) => t.fake.calls.filter(([c]) => c === "link_cmd").map(([, a]) => a.cmd);

  it("sends CQ as the opposite of calling, calls and chat lines trimmed", async () => {
    const t = await connected();
    t.session.cq();
    t.fake.emit("link-status", { state: "CallingCq" });
    t.session.cq();
    t.session.call(" K1ABC ");
    t.session.say("  73 de W9XYZ  ");
    t.session.say("   ");
    t.session.disconnect();
    t.session.haltTx();
    expect(sent(t)).toEqual([
      { kind: "cq", on: true },
      { kind: "cq", on: false },
      { kind: "call", call: "K1ABC" },
      { kind: "text", text: "73 de W9XYZ" },
      { kind: "disconnect" },
      { kind: "abort" },
    ]);
    expect(t.session.state.get().lines.filter((l) => l.dir === "out")).toEqual([{ dir: "out", text: "73 de W9XYZ" }]);
  });

  it("sends a picture in Base64 and shows it as sent", async () => {
    const t = await connected();
    t.session.sendPicture({ bytes: Uint8Array.of(0xff, 0xd8, 0xff), url: "blob:x", width: 160, height: 120, quality: 50, caption: " shack " });
    expect(sent(t)).toEqual([{ kind: "image", data_b64: "/9j/", width: 160, height: 120, quality: 50, caption: "shack" }]);
    expect(t.session.state.get().lines.at(-1)).toEqual({ dir: "out", text: "Picture: shack", picture: { url: "blob:x", caption: "shack", sent: true } });
  });

  it("hands a change of answering calls to a running link, and keeps every option", async () => {
    const t = setUp(false);
    t.session.setOptions({ accept_calls: false });
    expect(sent(t)).toEqual([]);
    await t.session.start();
    t.session.setOptions({ accept_calls: true });
    t.session.setOptions({ beacon_hz: 1500 });
    expect(sent(t)).toEqual([{ kind: "accept", on: true }]);
    expect(JSON.parse(t.kept.get(LINK_OPTIONS_KEY)!)).toMatchObject({ accept_calls: true, beacon_hz: 1500 });
  });

  it("shows a refused command in the error box", async () => {
    const t = setUp(false, null, new Error("WYR-Link is not running"));
    t.session.cq();
    await vi.waitFor(() => expect(t.session.state.get().error).toBe("WYR-Link is not running"));
  });
});
