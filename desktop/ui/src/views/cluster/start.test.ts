import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILT, startWith } from "../../app/testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it("connects the automatic cluster nodes only with a callsign", async () => {
    const doc = (call: string) => JSON.stringify({ station: { call }, services: { cluster_auto_hosts: ["a.test:7300", "b.test:23"] } });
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
