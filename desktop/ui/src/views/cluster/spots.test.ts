import { describe, expect, it } from "vitest";
import {
  autoClusterHosts,
  friendlyClusterStatus,
  guessMode,
  needText,
  parseNodeAddress,
  spotAge,
  spotRows,
  type ClusterSpot,
  type SpotFilters,
} from "./spots";

describe("guessMode", () => {
  it.each([
    [14200, "FT8 -12", "Digital"],
    [14250, "CW", "CW"],
    [14250, "I AM QRV", "Phone"],
    [14250, "CWOPS", "Phone"],
    [14250, "psk31 up", "Digital"],
    [14025, "", "CW"],
    [14074, "", "Digital"],
    [14250, "", "Phone"],
    [10140, "", "Digital"],
    [10145, "", "Digital"],
    [10149.9, "", "Digital"],
    [10150, "", null],
    [24950, "", null],
    [5357, "", "Phone"],
    [144174, "", "Phone"],
  ])("%s kHz with %j gives %s", (khz, comment, mode) => {
    expect(guessMode(khz, comment)).toBe(mode);
  });
});

describe("node words", () => {
  it.each([
    ["Sorry, K1ABC is already connected to 3 other nodes", "Not connected: your callsign is already on 3 other clusters (the limit)"],
    ["ALREADY CONNECTED TO 5 OTHER NODES", "Not connected: your callsign is already on 5 other clusters (the limit)"],
    ["Could not find that host", "Could not find that host"],
  ])("friendlyClusterStatus(%j)", (status, shown) => expect(friendlyClusterStatus(status)).toBe(shown));

  it.each([
    [20_000, "now"],
    [30_000, "1m"],
    [90_000, "2m"],
    [150 * 60_000, "2h"],
    [-5_000, "now"],
  ])("a spot %s ms old is %s", (age, text) => expect(spotAge(1_000_000_000, 1_000_000_000 + age)).toBe(text));

  it.each([
    ["192.0.2.7:7300 ", { host: "192.0.2.7", port: 7300 }],
    ["192.0.2.7", null],
    ["dx.test:0", null],
    ["dx.test:65536", null],
    ["dx test:23", null],
    ["[::1]:23", null],
  ])("parseNodeAddress(%j)", (text, parsed) => expect(parseNodeAddress(text)).toEqual(parsed));

  it("takes the chosen automatic nodes that are listed, else all with the switch on", () => {
    const hosts = ["a.test:23", "b.test:7300"];
    expect(autoClusterHosts({ cluster_hosts: hosts, cluster_auto_hosts: ["b.test:7300", "gone.test:1"], cluster_auto: true })).toEqual(["b.test:7300"]);
    expect(autoClusterHosts({ cluster_hosts: hosts, cluster_auto_hosts: ["gone.test:1"], cluster_auto: true })).toEqual(hosts);
    expect(autoClusterHosts({ cluster_hosts: hosts, cluster_auto_hosts: [], cluster_auto: false })).toEqual([]);
  });
});

describe("spot rows", () => {
  const spot = (seq: number, dx_call: string, freq_khz: number, comment = ""): ClusterSpot => ({
    seq, spotter: "W1AW", freq_khz, dx_call, comment, time_utc: "1320", source: "n.test:23", got_ms: 0,
  });
  const spots = [spot(3, "JA1ABC", 14074, "FT8"), spot(2, "K1ABC", 7025), spot(1, "DL1XYZ", 10150)];
  const none: SpotFilters = { bands: [], modes: [], search: "", newOnly: false, hideWorked: false };
  const ctx = { worked: { K1ABC: 1 }, dxccBands: {}, scope: "any" };
  const calls = (filters: Partial<SpotFilters>) => spotRows(spots, { ...none, ...filters }, ctx).map((r) => r.spot.dx_call);

  it("filters by band, mode, search, worked and need", () => {
    expect(calls({})).toEqual(["JA1ABC", "K1ABC", "DL1XYZ"]);
    expect(calls({ bands: ["20m"] })).toEqual(["JA1ABC"]);
    // A spot without a guessed mode goes as soon as any mode is asked for.
    expect(calls({ modes: ["CW", "Digital", "Phone"] })).toEqual(["JA1ABC", "K1ABC"]);
    expect(calls({ search: " ja" })).toEqual(["JA1ABC"]);
    expect(calls({ search: "japan" })).toEqual(["JA1ABC"]);
    expect(calls({ hideWorked: true })).toEqual(["JA1ABC", "DL1XYZ"]);
  });

  it("says what the operator needs of each", () => {
    const rows = spotRows(spots, none, ctx);
    expect(rows.map(needText)).toEqual(["NEW DXCC", "worked", "NEW DXCC"]);
    const seen = spotRows(spots, none, { ...ctx, worked: { K1ABC: 1, JA9ZZZ: 1, DL9ZZZ: 1 } });
    expect(seen.map(needText)).toEqual(["20m dig", "worked", ""]);
  });
});
