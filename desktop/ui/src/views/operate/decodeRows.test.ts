import { describe, expect, it } from "vitest";
import type { TaggedDecode } from "./decodeList";
import { createRowDeriver, groupBySlot, inRxTable, NO_FILTERS, passesFilters, slotTime, type RowContext } from "./decodeRows";
import { gridDistanceKm } from "./neighbours";
import { addContestQso, newContestLog } from "../contest/rules";

const SLOT = 1_700_000_010_000;
const decode = (message: string, over: Partial<TaggedDecode> = {}): TaggedDecode => ({
  slot: "231114_221330", slot_ms: SLOT, snr: -10, dt: 0.1, freq: 1200, message, ap: null, method: "bp", matches: 70, sync: 10,
  tag_mode: "FT8", tag_band: "20m", ...over,
});

const ctx = (over: Partial<RowContext> = {}): RowContext => ({
  myCall: "G4XYZ",
  myGrid: "IO91",
  band: "20m",
  dxccScope: "any",
  worked: { W1AW: 1 },
  workedBands: { W1AW: ["20m"] },
  workedCountries: new Set(),
  dxccBands: {},
  heardGrid: () => null,
  contest: null,
  ...over,
});

const deriveRows = (decodes: TaggedDecode[], c: RowContext) => createRowDeriver()(decodes, c);
const row = (message: string, over: Partial<TaggedDecode> = {}, c = ctx()) => deriveRows([decode(message, over)], c)[0];

describe("decode rows", () => {
  it.each([
    ["G4XYZ K1ABC -07", "me", false, false],
    ["CQ W1AW FN31", "worked", false, true],
    ["CQ W1AW/P FN31", "worked", false, true],
    ["CQ DX K1ABC FN42", "dx", true, false],
    ["CQ K1ABC FN42", "cq", true, false],
    ["K1ABC W9XYZ RR73", "plain", false, false],
    ["W1AW G4XYZ R-05", "plain", false, false],
  ])("%s is %s (new CQ %s, struck %s)", (message, category, isNew, struck) => {
    const r = row(message);
    expect([r.category, r.isNew, r.struck]).toEqual([category, isNew, struck]);
  });

  it("counts a station as worked on the bands it was worked on only", () => {
    const on = (bands: string[], band: string) => row("CQ W1AW FN31", {}, ctx({ workedBands: { W1AW: bands }, band }));
    expect([on(["20m"], "40m").category, on(["20m"], "40m").struck, on(["20m"], "40m").isNew]).toEqual(["cq", false, true]);
    expect([on(["40m", "20m"], "40m").category, on(["40m", "20m"], "40m").struck]).toEqual(["worked", true]);
    // A contact whose band the log does not know counts on every band.
    expect(on([""], "15m").struck).toBe(true);
  });

  it("marks a duplicate of the running contest log and does not call it a new CQ", () => {
    const started = newContestLog("ww_digi", "", 0, { call: "G4XYZ", grid: "IO91" }, { fd_class: "1A", fd_section: "", ru_state: "", grid6: "", serial_digits: 4 });
    const added = addContestQso(started, { timeMs: 0, call: "k1abc", rcvdExch: "FN42" }, "20m", 14074);
    const contest = added.ok ? added.log : started;
    const r = row("CQ K1ABC FN42", {}, ctx({ contest }));
    expect([r.dupe, r.isNew, r.newMult]).toEqual([true, false, false]);
    expect(row("CQ K1ABC FN42", {}, ctx({ contest, band: "40m" })).dupe).toBe(false);
    expect(row("G4XYZ K1ABC -07", {}, ctx({ contest })).dupe).toBe(false);
  });

  it("marks a new multiplier from the message's grid, else the grid heard from the sender", () => {
    const started = newContestLog("na_vhf", "", 0, { call: "G4XYZ", grid: "IO91" }, { fd_class: "1A", fd_section: "", ru_state: "", grid6: "", serial_digits: 4 });
    const added = addContestQso(started, { timeMs: 0, call: "K1ABC", rcvdExch: "FN42" }, "20m", 14074);
    const contest = added.ok ? added.log : started;
    expect(row("CQ W1AW FN31", {}, ctx({ contest })).newMult).toBe(true);
    expect(row("CQ W1AW FN42", {}, ctx({ contest })).newMult).toBe(false);
    expect(row("CQ W1AW", {}, ctx({ contest, heardGrid: () => "FN31" })).newMult).toBe(true);
    expect(row("CQ W1AW", {}, ctx({ contest })).newMult).toBe(false);
  });

  it("measures the distance to the message's grid, else to the grid heard from the sender", () => {
    expect(row("CQ K1ABC FN42").km).toBe(gridDistanceKm("IO91", "FN42"));
    const heardGrid = (call: string) => (call === "K1ABC" ? "FN42" : null);
    expect(row("W9XYZ K1ABC -10", {}, ctx({ heardGrid })).km).toBe(gridDistanceKm("IO91", "FN42"));
    expect(row("K1ABC G4XYZ -10", {}, ctx({ heardGrid })).km).toBeNull();
    expect(row("CQ K1ABC FN42", {}, ctx({ myGrid: "" })).km).toBeNull();
  });

  it.each([
    ["IO91", "IO91", 0],
    ["JO22", "JO22", 0],
    ["FN42", "IO91", 5194],
    ["IO91wm", "FN42hn", 5271],
    ["IO91", "XX99", null],
  ])("%s to %s is %s km", (a, b, km) => expect(gridDistanceKm(a, b)).toBe(km));

  it("equal decodes get keys of their own", () => {
    const rows = deriveRows([decode("CQ K1ABC FN42"), decode("CQ K1ABC FN42")], ctx());
    expect(new Set(rows.map((r) => r.key)).size).toBe(2);
  });

  it("makes a row once per decode while the context stays, and anew when it changes", () => {
    const derive = createRowDeriver();
    const first = decode("CQ K1ABC FN42");
    const c = ctx();
    const [a] = derive([first], c);
    const [b, fresh] = derive([first, decode("CQ W9XYZ EN37")], c);
    expect(b).toBe(a);
    expect(fresh.key).not.toBe(a.key);
    const [again] = derive([first], ctx({ worked: { K1ABC: 1 }, workedBands: { K1ABC: ["20m"] } }));
    expect([again === a, again.key === a.key, again.category]).toEqual([false, true, "worked"]);
  });
});

describe("filters", () => {
  const rows = deriveRows(
    [decode("CQ K1ABC FN42", { snr: -20 }), decode("G4XYZ W9XYZ EN37", { snr: 3 }), decode("CQ W1AW FN31", { snr: -5 }), decode("W1AW G4XYZ -12")],
    ctx(),
  );
  const shown = (f: Partial<typeof NO_FILTERS>) => rows.filter((r) => passesFilters(r, { ...NO_FILTERS, ...f })).map((r) => r.d.message);

  it.each([
    ["nothing", {}, ["CQ K1ABC FN42", "G4XYZ W9XYZ EN37", "CQ W1AW FN31", "W1AW G4XYZ -12"]],
    ["SNR -10 and up", { minSnr: -10 }, ["G4XYZ W9XYZ EN37", "CQ W1AW FN31", "W1AW G4XYZ -12"]],
    ["CQ only", { cq: true }, ["CQ K1ABC FN42", "CQ W1AW FN31"]],
    ["to me", { toMe: true }, ["G4XYZ W9XYZ EN37"]],
    ["hide worked", { hideWorked: true }, ["CQ K1ABC FN42", "G4XYZ W9XYZ EN37", "W1AW G4XYZ -12"]],
    ["search", { text: " w1aw " }, ["CQ W1AW FN31", "W1AW G4XYZ -12"]],
  ])("%s", (_name, f, messages) => expect(shown(f)).toEqual(messages));
});

describe("Rx frequency table", () => {
  it.each([
    ["40 Hz away", "CQ K1ABC FN42", 1540, null, true],
    ["41 Hz away", "CQ K1ABC FN42", 1541, null, false],
    ["41 Hz away but to me", "G4XYZ K1ABC -07", 1541, null, true],
    ["41 Hz away but from me", "K1ABC G4XYZ -07", 1541, null, true],
    ["41 Hz away from the selected station", "CQ K1ABC FN42", 1541, "K1ABC", true],
    ["41 Hz away to the selected station", "K1ABC W9XYZ -07", 1541, "K1ABC", true],
  ])("%s", (_name, message, freq, selected, kept) => {
    expect(inRxTable(row(message, { freq }), 1500, selected)).toBe(kept);
  });
});

describe("slot headers", () => {
  it("group consecutive rows of a slot with its tags", () => {
    const rows = deriveRows(
      [decode("CQ K1ABC FN42"), decode("CQ W9XYZ EN37"), decode("CQ DL1AB JO62", { slot: "231114_221345", slot_ms: SLOT + 15_000, tag_band: "40m" })],
      ctx(),
    );
    expect(groupBySlot(rows).map((g) => [g.slot, g.band, g.rows.length])).toEqual([["231114_221330", "20m", 2], ["231114_221345", "40m", 1]]);
  });

  it.each([
    ["HHMMSS", "221330"],
    ["HH:MM:SS", "22:13:30"],
  ])("time in %s", (format, text) => expect(slotTime("231114_221330", format)).toBe(text));
});
