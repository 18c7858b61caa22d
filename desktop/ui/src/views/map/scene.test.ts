import { describe, expect, it } from "vitest";
import type { RosterEntry } from "../roster/roster";
import type { LocalQso } from "../transmit/logRecord";
import { angularDistance } from "./geo";
import { fitView, onNearSide, shortestTurn } from "./globeMath";
import type { ClusterSpot } from "../cluster/spots";
import { heardScene, reportsScene, spotsScene, workedScene } from "./scene";

const T = Date.UTC(2024, 4, 6, 12, 0);
const heard = (call: string, grid: string | null, need: RosterEntry["need"], cq = false): RosterEntry => ({
  call, grid, snr: -10, freq: 1500, slot_ms: T, count: 1, cq, need, country: "Japan", km: null, brg: null, ageS: 10,
});
const report = (receiver: string, locator: string, freq_hz: number, minutesAgo: number, snr: number | null = -5) => ({
  receiver, locator, freq_hz, time_s: T / 1000 - minutesAgo * 60, mode: "FT8", snr,
});
const spot = (dx_call: string, freq_khz: number, minutesAgo: number, comment = ""): ClusterSpot => ({
  seq: 0, spotter: "DL1XX", freq_khz, dx_call, comment, time_utc: "1200Z", source: "node", got_ms: T - minutesAgo * 60_000,
});
const logged = (call: string, grid: string, minutesAgo: number): LocalQso => ({
  call, grid, band: "20m", freqKhz: 14074, timeMs: T - minutesAgo * 60_000, rstSent: "", rstRcvd: "", myCall: "G4XYZ", myGrid: "IO91",
});

describe("the scenes", () => {
  it("draw no own point and no line without the own grid", () => {
    const rows = [heard("JA1AAA", "PM95", "dxcc", true)];
    expect(heardScene(rows, { ownGrid: "IO91", selected: null, paths: true }).lines).toHaveLength(1);
    const none = heardScene(rows, { ownGrid: "", selected: null, paths: true });
    expect(none.me).toBeNull();
    expect(none.lines).toEqual([]);
    expect(none.points.map((p) => p.kind)).toEqual(["station"]);
  });

  it("line the selected station and new stations calling CQ, and mark worked ones faint", () => {
    const rows = [heard("JA1AAA", "PM95", "dxcc", true), heard("JA1BBB", "PM96", "wkd", true), heard("JA1CCC", "PM97", null), heard("JA1DDD", null, "new")];
    const s = heardScene(rows, { ownGrid: "IO91", selected: "JA1CCC", paths: true });
    expect(s.points.map((p) => p.call ?? p.kind)).toEqual(["me", "JA1AAA", "JA1BBB", "JA1CCC"]);
    expect(s.lines.map((l) => [l.w, l.dash])).toEqual([[1.1, true], [2.4, false]]);
    expect(s.points[2]).toMatchObject({ faint: true, r: 6, tip: "JA1BBB · Japan · -10 dB · WKD" });
    expect(s.points[3]).toMatchObject({ sel: true, r: 9 });
  });

  it("place one report per receiver and band within the window", () => {
    const reports = [report("K1AB", "FN42", 14_075_000, 5), report("K1AB", "FN42", 7_075_000, 6), report("K1AB", "FN42", 14_076_000, 7),
      report("W6XX", "CM87", 14_075_000, 90), report("VK2Z", "nonsense", 14_075_000, 1, null)];
    const { scene, receivers } = reportsScene(reports, { ownGrid: "IO91", windowMin: 60, paths: true, now: T });
    expect(receivers).toBe(2);
    expect(scene.points.filter((p) => p.kind === "contact").map((p) => p.tip)).toEqual([
      "K1AB heard you · 20m FT8 · -5 dB · 5 min ago",
      "K1AB heard you · 40m FT8 · -5 dB · 6 min ago",
    ]);
    expect(reportsScene(reports.slice(3, 4), { ownGrid: "IO91", windowMin: 60, paths: true, now: T }).scene.points).toHaveLength(1);
  });

  it("place the newest spot per call and band at its country's middle, lining only fresh ones", () => {
    const spots = [spot("JA1AAA", 14074.2, 8, "  CQ DX "), spot("JA1AAA", 14075, 2), spot("JA1AAA", 7074, 20), spot("Q1ZZZ", 14074, 1),
      spot("VK2ABC", 14076, 70)];
    const { scene, placed } = spotsScene(spots, { ownGrid: "IO91", windowMin: 60, band: null, paths: true, now: T });
    expect(placed).toBe(2);
    expect(scene.points.slice(1).map((p) => [p.lat, p.lon, p.col, p.r, p.tip])).toEqual([
      [36, 138, "#f5c542", 6, "JA1AAA · 14075.0 kHz 20m · spotted by DL1XX · 2 min ago (position is the middle of the country)"],
      [36, 138, "#7a8aa8", 4.5, "JA1AAA · 7074.0 kHz 40m · spotted by DL1XX · 20 min ago (position is the middle of the country)"],
    ]);
    expect(scene.lines).toHaveLength(1);
    const onBand = spotsScene(spots, { ownGrid: "", windowMin: 60, band: "40m", paths: true, now: T });
    expect([onBand.placed, onBand.scene.lines.length, onBand.scene.points.length]).toEqual([1, 0, 1]);
    const old = spotsScene([spot("JA1AAA", 14074, 10, "TNX")], { ownGrid: "IO91", windowMin: 15, band: null, paths: true, now: T });
    expect(old.scene.points[1]).toMatchObject({ col: "#2dd4bf", tip: expect.stringContaining("spotted by DL1XX · TNX · 10 min ago") });
    expect(old.scene.lines).toEqual([]);
  });

  it("show the period's contacts with a grid and the station being worked", () => {
    const log = [logged("K1AB", "FN42", 30), logged("K2AB", "", 20), logged("K3AB", "FN43", 3000), { ...logged("K4AB", "FN44", 10), simulated: true }];
    const s = workedScene(log, { ownGrid: "IO91", period: "all", sessionStartMs: T - 3_600_000, now: T, paths: true, current: { call: "JA1AAA", grid: "PM95" } });
    expect(s.points.map((p) => [p.call ?? p.tip, p.col])).toEqual([["You · IO91", "#2dd4bf"], ["K1AB", "#2dd4bf"], ["K3AB", "#a78bfa"], ["Working JA1AAA", "#f5c542"]]);
    expect(s.lines.at(-1)).toMatchObject({ col: "#ffffff", dash: false });
    const session = workedScene(log, { ownGrid: "IO91", period: "session", sessionStartMs: T - 3_600_000, now: T, paths: true, current: null });
    expect(session.points.map((p) => p.call ?? "me")).toEqual(["me", "K1AB"]);
  });
});

describe("the globe's camera", () => {
  it("zooms to 3 on one point and stays at 1 for a hemisphere", () => {
    expect(fitView([{ lat: 51, lon: 0 }])).toMatchObject({ zoom: 3 });
    const spread = fitView([{ lat: 0, lon: -80 }, { lat: 0, lon: 80 }, { lat: 60, lon: 0 }, { lat: -60, lon: 0 }]);
    expect(spread?.zoom).toBe(1);
    const pair = fitView([{ lat: 51.5, lon: 0 }, { lat: 40.7, lon: -74 }])!;
    expect(pair.zoom).toBeGreaterThan(1);
    expect(pair.zoom).toBeLessThan(5);
    expect(angularDistance(pair.centre, { lat: 51.5, lon: 0 })).toBeCloseTo(angularDistance(pair.centre, { lat: 40.7, lon: -74 }), 6);
    expect(fitView([])).toBeNull();
  });

  it("hides the far side and turns the short way", () => {
    expect(onNearSide({ lat: 0, lon: 0 }, { lat: 0, lon: 80 })).toBe(true);
    expect(onNearSide({ lat: 0, lon: 0 }, { lat: 0, lon: 89.5 })).toBe(false);
    expect(onNearSide({ lat: 0, lon: 0 }, { lat: 0, lon: 180 })).toBe(false);
    expect(shortestTurn(170, -170)).toBe(20);
    expect(shortestTurn(-170, 170)).toBe(-20);
  });
});
