import { describe, expect, it } from "vitest";
import { netAnswered, netFailed } from "../../app/startup";
import type { NetState } from "../../app/frame";
import { agoText, internetEntry, spellText, systemEntries } from "./healthEntries";

const START: NetState = { up: null, since: null, lastDrop: null, ms: null };

describe("the internet row", () => {
  it("follows the spells of the connection checks", () => {
    const t0 = 1_000_000;
    const steps: [string, (n: NetState) => NetState, number, string, string | null][] = [
      ["before any answer", (n) => n, t0, "Checking…", null],
      ["up at once", (n) => netAnswered(n, 35, t0), t0 + 20_000, "Connected for 20 s · 35 ms · no drop-outs this session", "ok"],
      ["still up", (n) => netAnswered(n, 40, t0 + 20_000), t0 + 200_000, "Connected for 3 min · 40 ms · no drop-outs this session", "ok"],
      ["dropped", (n) => netFailed(n, t0 + 300_000), t0 + 340_000, "No connection since 40 s ago", "bad"],
      ["still down: the drop keeps its time", (n) => netFailed(n, t0 + 320_000), t0 + 400_000, "No connection since 2 min ago", "bad"],
      ["back", (n) => netAnswered(n, 30, t0 + 500_000), t0 + 500_000 + 2 * 3_600_000 + 90_000, "Connected for 2 h 2 min · 30 ms · last dropped 2 h ago", "ok"],
    ];
    let net = START;
    for (const [name, step, now, text, tone] of steps) {
      net = step(net);
      expect(internetEntry(net, now), name).toEqual({ label: "Internet", text, tone });
    }
  });

  it("counts a failure right after start as a drop", () => {
    expect(netFailed(START, 5000)).toEqual({ up: false, since: null, lastDrop: 5000, ms: null });
  });

  it("writes durations and ages as the health view does", () => {
    const cases: [number, string, string][] = [
      [-5000, "0 s", "0 s ago"],
      [89_400, "89 s", "89 s ago"],
      [90_000, "2 min", "2 min ago"],
      [5_399_000, "90 min", "90 min ago"],
      [5_400_000, "1 h 30 min", "2 h ago"],
      [7_230_000, "2 h 1 min", "2 h ago"],
    ];
    for (const [ms, spell, ago] of cases) {
      expect(spellText(ms), String(ms)).toBe(spell);
      expect(agoText(ms), String(ms)).toBe(ago);
    }
  });

  it("shows the system figures with their tones", () => {
    const entries = systemEntries({ cpu: 91.4, mem_used: 7.5e9, mem_total: 8e9, app_cpu: 6.25, app_mem: 123_456_789 });
    expect(entries).toEqual([
      { label: "CPU", text: "91% of the whole PC", tone: "bad" },
      { label: "Memory", text: "7.5 of 8.0 in use (94%)", tone: "bad" },
      { label: "This program", text: "6.3% CPU · 123 MB memory (the decoder engine; the window itself is extra)", tone: "ok" },
    ]);
  });
});
