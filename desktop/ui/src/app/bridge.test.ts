import { describe, expect, it, vi } from "vitest";
import { bridgeUrl, createBridge, type SocketLike } from "./bridge";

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

function setup() {
  const sockets: FakeSocket[] = [];
  const bridge = createBridge({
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

describe("bridgeUrl", () => {
  it.each([
    [{ protocol: "http:", host: "127.0.0.1:27310", hash: "#token=ab12" }, "ws://127.0.0.1:27310/bridge?token=ab12"],
    [{ protocol: "http:", host: "127.0.0.1:9", hash: "" }, "ws://127.0.0.1:9/bridge?token="],
    [{ protocol: "https:", host: "h:1", hash: "#x=1&token=a%2Bb" }, "wss://h:1/bridge?token=a%2Bb"],
  ])("%o gives %s", (location, url) => {
    expect(bridgeUrl(location)).toBe(url);
  });
});
