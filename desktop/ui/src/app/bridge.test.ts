import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  bridgeUrl,
  createBridge,
  deadlineText,
  followShellReload,
  NOT_CONNECTED_TEXT,
  whyDown,
  windowLabel,
  type BridgeOptions,
  type SocketLike,
} from "./bridge";
import { CommandError } from "./commandError";
import { errorText } from "./call";
import { ASYNC_DEADLINE_MS, commandDeadlineMs, SYNC_DEADLINE_MS } from "./commandManifest";
import { toAccountError } from "../views/app/commands";

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: unknown[] = [];
  onopen: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(frame: unknown) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

function setup(options: Partial<BridgeOptions> = {}) {
  const sockets: FakeSocket[] = [];
  const bridge = createBridge({
    ...options,
    url: "ws://127.0.0.1:1/bridge?token=t",
    openSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    reconnectDelayMs: 10,
  });
  return { bridge, sockets };
}

describe("bridge", () => {
  it("sends calls once open and settles each by its id", async () => {
    const { bridge, sockets } = setup();
    const alive = bridge.invoke("ui_alive");
    const nothing = bridge.invoke("frontend_ready");
    const bad = bridge.invoke("tx_start", { message: "CQ" });
    expect(sockets).toHaveLength(1);
    const ws = sockets[0];
    expect(ws.sent).toEqual([]);
    ws.open();
    expect(ws.sent).toEqual([
      { id: 1, cmd: "ui_alive", args: {} },
      { id: 2, cmd: "frontend_ready", args: {} },
      { id: 3, cmd: "tx_start", args: { message: "CQ" } },
    ]);
    // Answers may come in any order; a null answer is still an answer.
    ws.receive({ id: 3, err: "The rig is not connected." });
    ws.receive({ id: 2, ok: null });
    ws.receive({ id: 1, ok: 4 });
    await expect(alive).resolves.toBe(4);
    await expect(nothing).resolves.toBeNull();
    await expect(bad).rejects.toThrow("The rig is not connected.");
  });

  it("delivers events to their own listeners until they stop listening", () => {
    const { bridge, sockets } = setup();
    const level = vi.fn();
    const slot = vi.fn();
    const stop = bridge.listen("level", level);
    bridge.listen("slot", slot);
    const ws = sockets[0];
    ws.open();
    ws.receive({ event: "level", payload: { db: -20 } });
    ws.receive({ event: "slot", payload: 7 });
    stop();
    ws.receive({ event: "level", payload: { db: -10 } });
    expect(level.mock.calls).toEqual([[{ db: -20 }]]);
    expect(slot.mock.calls).toEqual([[7]]);
  });

  it("fails open calls when the connection is lost and reconnects for listeners", async () => {
    vi.useFakeTimers();
    try {
      const { bridge, sockets } = setup();
      bridge.listen("decode", () => {});
      sockets[0].open();
      const call = bridge.invoke("ui_alive");
      sockets[0].drop();
      await expect(call).rejects.toThrow("The connection to the program was lost.");
      expect(sockets).toHaveLength(1);
      vi.advanceTimersByTime(10);
      expect(sockets).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a token the program refuses", false],
    ["a program that ended while the page was open", true],
  ])("gives up after three connections in a row close unopened: %s", async (_label, openedFirst) => {
    vi.useFakeTimers();
    try {
      const onConnection = vi.fn();
      const { bridge, sockets } = setup({ onConnection });
      bridge.listen("decode", () => {});
      if (openedFirst) sockets[0].open();
      sockets[0].drop();
      for (let i = 1; i <= (openedFirst ? 3 : 2); i++) {
        vi.advanceTimersByTime(10);
        sockets[i].drop();
      }
      expect(onConnection.mock.calls.at(-1)).toEqual(["down"]);
      expect(onConnection.mock.calls.filter(([s]) => s === "down")).toHaveLength(1);
      const tried = sockets.length;
      vi.advanceTimersByTime(60_000);
      bridge.listen("slot", () => {});
      await expect(bridge.invoke("ui_alive")).rejects.toThrow(NOT_CONNECTED_TEXT);
      expect(sockets).toHaveLength(tried);
    } finally {
      vi.useRealTimers();
    }
  });

  it("counts only failures in a row: an opened connection starts the count again", () => {
    vi.useFakeTimers();
    try {
      const onConnection = vi.fn();
      const { bridge, sockets } = setup({ onConnection });
      bridge.listen("decode", () => {});
      for (const opens of [false, false, true, false, false]) {
        const ws = sockets.at(-1)!;
        if (opens) ws.open();
        ws.drop();
        vi.advanceTimersByTime(10);
      }
      expect(onConnection.mock.calls).toEqual([["connected"]]);
      expect(sockets).toHaveLength(6);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["any answer of the page's origin means the program refused the token", () => Promise.resolve({ status: 200 }), "refused"],
    ["no answer at all means the program is gone", () => Promise.reject(new TypeError("Failed to fetch")), "ended"],
  ] as const)("%s", async (_label, probe, why) => {
    await expect(whyDown(probe)).resolves.toBe(why);
  });

  it("keeps an error object sent as details as the cause, with the sentence as the text", async () => {
    const { bridge, sockets } = setup();
    const account = bridge.invoke("account_link");
    sockets[0].open();
    const details = { status: 401, code: "bad_password", message: "Wrong password.", offline: false };
    sockets[0].receive({ id: 1, err: "Wrong password.", code: "auth", details });
    const failure = await account.catch((e: Error) => e);
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ message: "Wrong password.", code: "auth", details });
    expect(errorText(failure)).toBe("Wrong password.");
    expect(toAccountError(failure)).toMatchObject({ message: "Wrong password.", status: 401, code: "bad_password", offline: false });
  });

  it.each<[string, Record<string, unknown>, string | null, unknown]>([
    ["a feature not built", { err: "Rig control is not available yet in this version.", code: "not_built" }, "not_built", null],
    ["an unknown command", { err: "Command x not found", code: "unknown_command" }, "unknown_command", null],
    ["a malformed call", { err: "malformed call", code: "invalid_argument" }, "invalid_argument", null],
    ["a rig that is not there", { err: "The rig is not connected.", code: "offline" }, "offline", null],
    ["a server's refusal", { err: "The service answered 503.", code: "http_status", details: { status: 503 } }, "http_status", { status: 503 }],
    ["a failure without code", { err: "The rig is not connected." }, null, null],
    ["a code the page does not know", { err: "odd", code: "later_code" }, null, null],
    ["a sentence that is not a text", { err: { offline: true }, code: "offline" }, "offline", null],
  ])("carries the code and details of %s on the rejection", async (_label, answer, code, details) => {
    const { bridge, sockets } = setup();
    const call = bridge.invoke("cat_status");
    sockets[0].open();
    sockets[0].receive({ id: 1, ...answer });
    const failure = await call.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommandError);
    const text = typeof answer.err === "string" ? answer.err : JSON.stringify(answer.err);
    expect(failure).toMatchObject({ code, details, message: text });
    // The page shows the sentence, never the details.
    expect(errorText(failure)).toBe(text);
  });

  it("reloads only for a shell-reload naming its own window", () => {
    const { bridge, sockets } = setup();
    const reload = vi.fn();
    followShellReload(bridge, "popout-log", reload);
    sockets[0].open();
    sockets[0].receive({ event: "shell-reload", payload: { label: "main" } });
    sockets[0].receive({ event: "shell-reload", payload: null });
    expect(reload).not.toHaveBeenCalled();
    sockets[0].receive({ event: "shell-reload", payload: { label: "popout-log" } });
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("ignores frames it cannot read", async () => {
    const { bridge, sockets } = setup();
    const call = bridge.invoke("ui_alive");
    const ws = sockets[0];
    ws.open();
    ws.onmessage?.({ data: "not json" });
    ws.receive({ id: 99, ok: 1 });
    ws.receive(null);
    ws.receive({ id: 1, ok: 0 });
    await expect(call).resolves.toBe(0);
  });
});

describe("call deadlines", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("fails a call unanswered past its deadline, drops its late answer, and leaves the others", async () => {
    const { bridge, sockets } = setup({ deadlineMs: (cmd) => (cmd === "decode_file" ? 5000 : 1000) });
    const quick = bridge.invoke("ui_alive");
    const slow = bridge.invoke("decode_file");
    const failedQuick = quick.catch((e: unknown) => e);
    sockets[0].open();
    await vi.advanceTimersByTimeAsync(1000);
    const failure = await failedQuick;
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ code: "deadline", message: deadlineText("ui_alive", 1000) });
    expect((failure as Error).message).toBe("The program did not answer ui_alive within 1 s.");
    sockets[0].receive({ id: 1, ok: 3 });
    sockets[0].receive({ id: 2, ok: [] });
    await expect(slow).resolves.toEqual([]);
  });

  it("clears the deadline of an answered call", async () => {
    const { bridge, sockets } = setup({ deadlineMs: () => 1000 });
    const call = bridge.invoke("ui_alive");
    sockets[0].open();
    sockets[0].receive({ id: 1, ok: 3 });
    await expect(call).resolves.toBe(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each<[string, number]>([
    ["ui_alive", SYNC_DEADLINE_MS],
    ["decode_file", ASYNC_DEADLINE_MS],
    ["svc_qrz_fetch_all", ASYNC_DEADLINE_MS],
    ["mirror_send", SYNC_DEADLINE_MS],
    ["dialog_open", Infinity],
  ])("gives %s %d ms by default", (cmd, ms) => {
    expect(commandDeadlineMs(cmd)).toBe(ms);
  });
});

describe("event listeners", () => {
  it("run on past one that throws, which is reported with its event", () => {
    const failures: [string, unknown][] = [];
    const { bridge, sockets } = setup({ onListenerFailure: (event, err) => failures.push([event, err]) });
    const heard: string[] = [];
    const broken = new Error("view gone");
    bridge.listen("decode", () => heard.push("first"));
    bridge.listen("decode", () => {
      throw broken;
    });
    bridge.listen("decode", () => heard.push("third"));
    sockets[0].open();
    sockets[0].receive({ event: "decode", payload: 1 });
    sockets[0].receive({ event: "decode", payload: 2 });
    expect(heard).toEqual(["first", "third", "first", "third"]);
    expect(failures).toEqual([["decode", broken], ["decode", broken]]);
  });
});

describe("bridgeUrl", () => {
  it.each([
    [{ protocol: "http:", host: "127.0.0.1:27310", hash: "#token=ab12" }, "ws://127.0.0.1:27310/bridge?token=ab12&label=main"],
    [{ protocol: "http:", host: "127.0.0.1:9", hash: "" }, "ws://127.0.0.1:9/bridge?token=&label=main"],
    [{ protocol: "https:", host: "h:1", hash: "#x=1&token=a%2Bb" }, "wss://h:1/bridge?token=a%2Bb&label=main"],
    [{ protocol: "http:", host: "h:1", hash: "#token=ab", search: "?popout=log" }, "ws://h:1/bridge?token=ab&label=popout-log"],
  ])("%o gives %s", (location, url) => {
    expect(bridgeUrl(location)).toBe(url);
  });
});

describe("windowLabel", () => {
  it.each([
    ["", "main"],
    ["?popout=", "main"],
    ["?popout=roster", "popout-roster"],
    ["?x=1&popout=map", "popout-map"],
  ])("%s is %s", (search, label) => {
    expect(windowLabel(search)).toBe(label);
  });
});
