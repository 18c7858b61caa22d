import { describe, expect, it, vi } from "vitest";
import { testStore } from "../../app/testPage";
import { createWaterfallStore } from "../operate/waterfallStore";
import { CANNOT_REACH_TEXT, createRemoteClient, DENIED_TEXT, LOGIN_FAILED_TEXT, RETRY_MS, SETTINGS_ON_PC_TEXT, TOKEN_KEY } from "./remoteClient";

type Reply = { status: number; body: unknown } | "fail";

// The remote server as the page sees it: each poll takes the next scripted reply (and then waits
// for ever); logins and sends answer at once and are recorded.
function fakeServer(polls: Reply[], login: Reply = { status: 200, body: { token: "t".repeat(48) } }) {
  const requests: { url: string; token: string | null; body: unknown }[] = [];
  const fetch = vi.fn(async (url: string, init?: RequestInit) => {
    const headers = new Headers(init?.headers);
    requests.push({ url, token: headers.get("X-Token"), body: init?.body ? JSON.parse(init.body as string) : null });
    const reply = url.startsWith("/api/poll") ? polls.shift() : url === "/api/login" ? login : { status: 200, body: { ok: true } };
    if (reply === undefined) return new Promise<Response>(() => undefined);
    if (reply === "fail") throw new TypeError("Failed to fetch");
    return new Response(JSON.stringify(reply.body), { status: reply.status });
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, requests };
}

function page(polls: Reply[], login?: Reply, stored: string | null = null) {
  const t = testStore();
  const rows = createWaterfallStore();
  const storage = new Map<string, string>(stored ? [[TOKEN_KEY, stored]] : []);
  const server = fakeServer(polls, login);
  const sleeps: number[] = [];
  const client = createRemoteClient({
    store: t.store,
    actions: t.actions,
    rows,
    fetch: server.fetch,
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v), removeItem: (k) => void storage.delete(k) },
    sleep: async (ms) => void sleeps.push(ms),
  });
  const sent = () => server.requests.filter((r) => r.url === "/api/send").map((r) => r.body);
  const polled = () => server.requests.filter((r) => r.url.startsWith("/api/poll")).map((r) => r.url);
  return { ...t, rows, storage, server, client, sleeps, sent, polled };
}

const settle = () => new Promise((done) => setTimeout(done, 0));
const state = (patch: object) => ({ t: "state", patch });
const poll = (seq: number, msgs: unknown[] = [], gap = false): Reply => ({ status: 200, body: { seq, gap, msgs } });

describe("the remote page's login", () => {
  it.each([
    ["a wrong PIN", { status: 401, body: { error: "Wrong PIN" } }, "Wrong PIN"],
    ["the lockout", { status: 429, body: { error: "Too many wrong PINs. Wait a minute." } }, "Too many wrong PINs. Wait a minute."],
    ["an answer without a token", { status: 200, body: {} }, LOGIN_FAILED_TEXT],
    ["an unreadable answer", { status: 502, body: "<html>" }, LOGIN_FAILED_TEXT],
    ["no answer", "fail", CANNOT_REACH_TEXT],
  ] as [string, Reply, string][])("shows %s", async (_, reply, text) => {
    const p = page([], reply);
    expect(await p.client.login("1234")).toBe(text);
    expect(p.storage.has(TOKEN_KEY)).toBe(false);
    expect(p.store.get().remoteSignedIn).toBe(false);
  });

  it("sends the trimmed PIN, keeps the token and starts with a hello", async () => {
    const p = page([]);
    expect(await p.client.login(" 4829 ")).toBeNull();
    expect(p.server.requests[0]).toEqual({ url: "/api/login", token: null, body: { pin: "4829" } });
    expect(p.storage.get(TOKEN_KEY)).toBe("t".repeat(48));
    expect(p.store.get().remoteSignedIn).toBe(true);
    await settle();
    expect(p.sent()).toEqual([{ t: "hello" }]);
    expect(p.server.requests.at(-1)).toMatchObject({ url: "/api/poll?after=0", token: "t".repeat(48) });
  });
});

describe("the remote page's poll loop", () => {
  it("applies the state, rows and refusals, follows seq, and asks again after a gap or a restart", async () => {
    const p = page(
      [
        poll(2, [state({ selectedCall: "K1ABC", settings: { ...testStore().store.get().settings, mode: "FT4" }, toasts: ["not mirrored"] }), { t: "wf", rows: [{ b: [5, 6], t: 1000 }] }]),
        poll(3, [{ t: "deny", name: "callCq" }]),
        poll(9, [], true),
        poll(1),
      ],
      undefined,
      "stored-token",
    );
    p.client.start();
    await settle();
    expect(p.polled()).toEqual(["/api/poll?after=0", "/api/poll?after=2", "/api/poll?after=3", "/api/poll?after=9", "/api/poll?after=0"]);
    const s = p.store.get();
    expect([s.selectedCall, s.ready, s.slotMs, s.remoteLink, s.toasts.map((t) => t.text)]).toEqual(["K1ABC", true, 7500, "ok", [DENIED_TEXT]]);
    expect(p.rows.history().map((r) => [Array.from(r.bins), r.t_ms])).toEqual([[[5, 6], 1000]]);
    expect(p.sent()).toEqual([{ t: "hello" }, { t: "hello" }, { t: "hello" }]);
  });

  it("says the link is lost, retries every 1.5 s, and says hello when it is back", async () => {
    const p = page(["fail", { status: 500, body: "x" }, poll(0)], undefined, "stored-token");
    p.client.start();
    await settle();
    expect(p.sleeps).toEqual([RETRY_MS, RETRY_MS]);
    expect(p.store.get().remoteLink).toBe("ok");
    expect(p.sent()).toEqual([{ t: "hello" }, { t: "hello" }]);
  });

  it("goes back to the login form on a 401 and forgets the token", async () => {
    const p = page([poll(1), { status: 401, body: { error: "login" } }], undefined, "stored-token");
    p.client.start();
    await settle();
    expect(p.storage.has(TOKEN_KEY)).toBe(false);
    expect([p.store.get().remoteSignedIn, p.store.get().remoteLink]).toEqual([false, null]);
    expect(p.polled()).toHaveLength(2);
  });

  it("hands the operator's taps to the PC and keeps the settings there", async () => {
    const p = page([], undefined, "stored-token");
    p.client.start();
    p.client.start();
    p.actions.callStation("K1ABC", "FN42");
    p.actions.haltTx();
    p.actions.changeSettings((d) => void (d.remote.allow_tx = true));
    await settle();
    expect(p.sent()).toEqual([
      { t: "hello" },
      { t: "act", name: "callStation", args: ["K1ABC", "FN42"] },
      { t: "act", name: "haltTx", args: [] },
    ]);
    expect(p.polled()).toHaveLength(1);
    expect(p.store.get().settings.remote.allow_tx).toBe(false);
    expect(p.store.get().toasts.map((t) => [t.kind, t.text])).toEqual([["info", SETTINGS_ON_PC_TEXT]]);
  });
});
