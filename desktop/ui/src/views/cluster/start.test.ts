import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILT, startWith } from "../../app/testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it("connects the automatic cluster nodes only with a callsign", async () => {
    const doc = (call: string) => JSON.stringify({ station: { call }, services: { cluster_hosts: ["a.test:7300", "b.test:23"], cluster_auto_hosts: ["a.test:7300", "b.test:23"] } });
    const withCall = await startWith({ ...BUILT, load_settings: doc("DL2XYZ"), cluster_connect: null });
    await vi.advanceTimersByTimeAsync(5000);
    expect(withCall.calls.filter(([c]) => c === "cluster_connect").map(([, a]) => a)).toEqual([
      { host: "a.test", port: 7300, call: "DL2XYZ" },
      { host: "b.test", port: 23, call: "DL2XYZ" },
    ]);
    withCall.stop();
    const without = await startWith({ ...BUILT, load_settings: doc(""), cluster_connect: null });
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(without.names()).not.toContain("cluster_connect");
    without.stop();
  });
});

describe("polling and reconnecting", () => {
  const spot = (seq: number) => ({ seq, spotter: "W1AW", freq_khz: 14074, dx_call: `K${seq}ABC`, comment: "", time_utc: "1320", source: "a.test:7300", got_ms: 0 });

  it("keeps the newest spots first, asks only for newer ones and reconnects a lost automatic node", async () => {
    let status: Record<string, string> = { "a.test:7300": "connected" };
    let spots = [spot(1), spot(2)];
    const doc = JSON.stringify({ station: { call: "DL2XYZ" }, services: { cluster_hosts: ["a.test:7300", "b.test:23"], cluster_auto_hosts: ["a.test:7300", "b.test:23"] } });
    const page = await startWith({ ...BUILT, load_settings: doc, cluster_connect: null, cluster_poll: () => ({ spots, status }) });
    await vi.advanceTimersByTimeAsync(3000);
    expect(page.store.get().clusterSpots.map((s) => s.seq)).toEqual([2, 1]);
    spots = [spot(3)];
    await vi.advanceTimersByTimeAsync(3000);
    expect(page.store.get().clusterSpots.map((s) => s.seq)).toEqual([3, 2, 1]);
    const polls = page.calls.filter(([c]) => c === "cluster_poll").map(([, a]) => a.after);
    expect(polls).toEqual([0, 2]);

    const connects = () => page.calls.filter(([c]) => c === "cluster_connect").length;
    spots = [];
    status = { "a.test:7300": "Closed by the cluster: Sorry", "b.test:23": "disconnected" };
    await vi.advanceTimersByTimeAsync(3000);
    const before = connects();
    await vi.advanceTimersByTimeAsync(2 * 60_000);
    expect(page.calls.filter(([c]) => c === "cluster_connect").slice(before).map(([, a]) => a.host)).toEqual(["b.test"]);
    page.stop();
  });
});

describe("cluster actions", () => {
  it("edits the node lists and keeps the automatic ones among them", async () => {
    const page = await startWith({ ...BUILT, load_settings: JSON.stringify({ services: { cluster_hosts: ["a.test:23"] } }) });
    const services = () => page.store.get().settings.services;
    page.actions.clusterList({ auto: { host: "b.test:7300", on: true } });
    expect(services()).toMatchObject({ cluster_hosts: ["a.test:23", "b.test:7300"], cluster_auto_hosts: ["b.test:7300"], cluster_auto: true });
    page.actions.clusterList({ remove: "b.test:7300" });
    expect(services()).toMatchObject({ cluster_hosts: ["a.test:23"], cluster_auto_hosts: [], cluster_auto: false });
    page.stop();
  });

  it("says what was spotted, or why not", async () => {
    const page = await startWith({ ...BUILT, cluster_spot: (a: Record<string, unknown>) => (a.dxCall === "X" ? new Error("Error: That does not look like a callsign.") : null) });
    await page.actions.clusterSpot("a.test:7300", 14074.5, "k1abc", "");
    await page.actions.clusterSpot("a.test:7300", 14074.5, "X", "");
    expect(page.store.get().toasts.map((t) => t.text)).toEqual(["Spotted K1ABC on 14074.5 kHz", "That does not look like a callsign."]);
    expect(page.calls.find(([c]) => c === "cluster_spot")?.[1]).toEqual({ host: "a.test", port: 7300, freqKhz: 14074.5, dxCall: "k1abc", comment: "" });
    page.stop();
  });
});
