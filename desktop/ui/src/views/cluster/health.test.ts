import { describe, expect, it } from "vitest";
import { clusterHealthLines } from "./health";

describe("the cluster's health lines", () => {
  it.each([
    [{}, true, [["DX cluster", "Not connected", "neutral"]]],
    [{}, false, [["DX cluster", "Off", "neutral"]]],
    [{ "a:23": "connected", "b:23": "Could not connect: Connection refused", "c:23": "disconnected" }, false,
      [["Cluster a:23", "connected", "ok"], ["Cluster b:23", "Could not connect: Connection refused", "warn"], ["Cluster c:23", "disconnected", "neutral"]]],
    [{ "b:23": "Could not find that host", "d:23": "connecting" }, false,
      [["Cluster b:23", "Could not find that host", "bad"], ["Cluster d:23", "connecting", "warn"]]],
  ])("%j", (status, auto, lines) => {
    expect(clusterHealthLines(status, auto).map((l) => [l.label, l.text, l.tone])).toEqual(lines);
  });
});
