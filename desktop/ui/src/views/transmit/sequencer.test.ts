import { describe, expect, it } from "vitest";
import type { HeardStation } from "../operate/decodeList";
import { seqConfig } from "./messages";
import { INITIAL_WORLD, sequence, type SeqDecode, type SeqEffect, type SeqEnv, type SeqInput, type SeqWorld } from "./sequencer";

// Me W9XYZ in EN37; FT8 slots of 15 s. Slot 1000 (even) starts at 15 000 000 ms.
const SLOT = 15_000;
const T0 = 1000 * SLOT;
const QSO_DEFAULTS = { final_msg: "RR73", final_free: "", send_73_after_rr73: true, max_tries: 5, call_cq_on_idle: false, cq_modifier: "" };

interface Options {
  qso?: Partial<typeof QSO_DEFAULTS>;
  policy?: Partial<SeqEnv["policy"]>;
  env?: Partial<SeqEnv>;
}

/** Drives one contact: each step runs at its own slot and returns the effects it produced. */
function station(opts: Options = {}) {
  let world: SeqWorld = INITIAL_WORLD;
  let now = T0 + 500;
  const decodes: SeqDecode[] = [];
  const heard: Record<string, HeardStation> = {};
  const effects: SeqEffect[] = [];
  const env = (): SeqEnv => ({
    cfg: seqConfig({ call: "W9XYZ", grid: "EN37" }, { ...QSO_DEFAULTS, ...opts.qso }, null),
    policy: { autoSeq: true, callersPolicy: "first", ignore: [], autoLog: true, skipTx1: false, followRx: true, ...opts.policy },
    nowMs: now,
    slotMs: SLOT,
    live: true,
    replay: false,
    main: true,
    heard,
    decodes,
    txState: null,
    rxFreq: 1500,
    contest: null,
    standardContest: null,
    worked: {},
    ...opts.env,
  });
  const run = (input: SeqInput) => {
    const out = sequence(world, input, env());
    world = out.world;
    effects.push(...out.effects);
    return out.effects;
  };
  return {
    get world() {
      return world;
    },
    effects,
    at(ms: number) {
      now = ms;
    },
    run,
    /** A decode of the slot starting at slotMs, arriving 14 s into it. */
    hear(message: string, slotMs: number, snr = -10, freq = 1200) {
      const d = { message, snr, freq, slot_ms: slotMs };
      decodes.push(d);
      const from = message.split(" ")[1];
      heard[from] = { call: from, grid: null, snr, freq, slot_ms: slotMs, count: 1, cq: false };
      now = slotMs + 14_000;
      return run({ kind: "decode", decode: d });
    },
    sent(message: string) {
      return run({ kind: "txDone", message });
    },
  };
}

const texts = (fx: SeqEffect[], kind: SeqEffect["kind"]) => fx.filter((e) => e.kind === kind).map((e) => ("text" in e ? e.text : e));
const logs = (fx: SeqEffect[]) => fx.flatMap((e) => (e.kind === "log" ? [e.input] : []));
const slot = (n: number) => T0 + n * SLOT;

describe("a whole contact", () => {
  it.each([
    ["even", 0],
    ["odd", 1],
  ] as const)("calling a station heard in an %s slot: grid, R-report, 73, logged after the 73", (_name, k) => {
    const s = station();
    s.run({ kind: "callStation", call: "K1ABC", grid: "FN42", slotMs: slot(k) });
    expect(s.world.qso).toMatchObject({ phase: "calling", role: "hunt", tx: "K1ABC W9XYZ EN37", dxParity: k });
    s.sent("K1ABC W9XYZ EN37");
    s.hear("W9XYZ K1ABC -12", slot(k + 2), -7.5);
    expect(s.world.qso).toMatchObject({ phase: "rreport_sent", tx: "K1ABC W9XYZ R-07", rcvd: -12, sent: -7, tries: 0, dxParity: k });
    s.sent("K1ABC W9XYZ R-07");
    s.hear("W9XYZ K1ABC RR73", slot(k + 4));
    expect(s.world.qso).toMatchObject({ phase: "done", tx: "K1ABC W9XYZ 73", complete: true });
    expect(logs(s.effects)).toEqual([]);
    const last = s.sent("K1ABC W9XYZ 73");
    const [logged] = logs(last);
    expect(logged).toEqual({ call: "K1ABC", grid: "FN42", rstSent: "-7", rstRcvd: "-12", timeMs: expect.any(Number), endMs: expect.any(Number) });
    // The contact began with our call, not with the RR73.
    expect(logged.timeMs).toBeLessThan(slot(k + 2));
    expect(logged.endMs).toBeGreaterThanOrEqual(slot(k + 4));
    expect(s.world.qso.phase).toBe("idle");
    expect(s.world.recentRr73).toBeNull();
  });

  it.each([
    ["odd", 1],
    ["even", 0],
  ] as const)("answering a CQ caller in an %s slot, then the station misses the RR73 and repeats its R-report", (_name, k) => {
    // A caller in an even slot answers a CQ sent in odd slots.
    const first = k === 1 ? 1 : 2;
    const s = station();
    s.run({ kind: "callCq" });
    expect(s.world.qso).toMatchObject({ phase: "cq", tx: "CQ W9XYZ EN37" });
    s.hear("W9XYZ K1ABC FN42", slot(first), -3);
    expect(s.world.qso).toMatchObject({ phase: "report_sent", role: "cq", dx: "K1ABC", dxGrid: "FN42", dxParity: k, tx: "K1ABC W9XYZ -03" });
    s.sent("K1ABC W9XYZ -03");
    s.hear("W9XYZ K1ABC R-09", slot(first + 2));
    expect(s.world.qso).toMatchObject({ phase: "final_sent", tx: "K1ABC W9XYZ RR73", rcvd: -9 });
    expect(logs(s.effects)).toEqual([]);
    const afterFinal = s.sent("K1ABC W9XYZ RR73");
    // The contact began with the caller's answer, however long the CQ ran before.
    expect(logs(afterFinal)).toMatchObject([{ call: "K1ABC", rstSent: "-3", rstRcvd: "-9", timeMs: slot(first) }]);
    expect(s.world.qso).toMatchObject({ phase: "done", tx: "K1ABC W9XYZ 73" });
    s.sent("K1ABC W9XYZ 73");
    expect(s.world.qso.phase).toBe("idle");
    const again = s.hear("W9XYZ K1ABC R-09", slot(first + 4));
    expect(texts(again, "seq")).toContain("K1ABC missed the RR73: sending it again");
    expect(s.world.qso).toMatchObject({ phase: "final_sent", tx: "K1ABC W9XYZ RR73", dxParity: k });
    s.sent("K1ABC W9XYZ RR73");
    s.sent("K1ABC W9XYZ 73");
    expect(logs(s.effects)).toHaveLength(1);
  });

  it("forgets the missed RR73 after three minutes", () => {
    const s = station();
    s.run({ kind: "callCq" });
    s.hear("W9XYZ K1ABC FN42", slot(1));
    s.hear("W9XYZ K1ABC R-09", slot(3));
    s.sent("K1ABC W9XYZ RR73");
    s.sent("K1ABC W9XYZ 73");
    expect(s.hear("W9XYZ K1ABC R-09", slot(3 + 14))).toEqual([]);
  });

  it("a station answering the R-report with 73 ends the contact and logs at once", () => {
    const s = station();
    s.run({ kind: "callStation", call: "K1ABC", slotMs: slot(0) });
    s.hear("W9XYZ K1ABC -12", slot(2));
    const fx = s.hear("W9XYZ K1ABC 73", slot(4));
    expect(s.world.qso).toMatchObject({ phase: "done", tx: null });
    expect(logs(fx)).toHaveLength(1);
  });

  it("gives up after max_tries unanswered transmissions, then calls CQ when so set", () => {
    const s = station({ qso: { call_cq_on_idle: true } });
    s.run({ kind: "callStation", call: "K1ABC", slotMs: slot(0) });
    for (let i = 0; i < 4; i++) s.sent("K1ABC W9XYZ EN37");
    expect(s.world.qso).toMatchObject({ phase: "calling", tries: 4 });
    const fx = s.sent("K1ABC W9XYZ EN37");
    expect(texts(fx, "toast")).toEqual(["No answer from K1ABC after 5 tries"]);
    expect(s.world.qso).toMatchObject({ phase: "cq", tx: "CQ W9XYZ EN37" });
    expect(s.world.selectedCall).toBeNull();
  });

  it("stops calling a station that works someone else, but only after a first transmission", () => {
    const s = station();
    s.run({ kind: "callStation", call: "K1ABC", slotMs: slot(0) });
    expect(s.hear("N0AAA K1ABC -03", slot(2))).toEqual([]);
    s.sent("K1ABC W9XYZ EN37");
    const fx = s.hear("N0AAA K1ABC -03", slot(4));
    expect(fx.map((e) => e.kind)).toContain("txHalt");
    expect(texts(fx, "toast")).toEqual(["K1ABC is working N0AAA: stopped calling."]);
    expect(s.world.qso.phase).toBe("idle");
  });

  it("never answers decodes of a slot older than the previous one", () => {
    const s = station();
    s.run({ kind: "callCq" });
    s.at(slot(5) + 3000);
    s.run({ kind: "decode", decode: { message: "W9XYZ K1ABC FN42", snr: -5, freq: 900, slot_ms: slot(3) } });
    expect(s.world.qso.phase).toBe("cq");
    s.run({ kind: "decode", decode: { message: "W9XYZ K1ABC FN42", snr: -5, freq: 900, slot_ms: slot(4) } });
    expect(s.world.qso.phase).toBe("report_sent");
  });

  it("halting in the final phase writes the pending entry; turning TX off does not", () => {
    const halted = station();
    halted.run({ kind: "callCq" });
    halted.hear("W9XYZ K1ABC FN42", slot(1));
    halted.hear("W9XYZ K1ABC R-09", slot(3));
    expect(logs(halted.run({ kind: "halt" }))).toHaveLength(1);
    expect(halted.world).toMatchObject({ armed: false, qso: { phase: "idle" } });

    const disarmed = station();
    disarmed.run({ kind: "callCq" });
    disarmed.hear("W9XYZ K1ABC FN42", slot(1));
    disarmed.hear("W9XYZ K1ABC R-09", slot(3));
    expect(logs(disarmed.run({ kind: "setArmed", on: false }))).toEqual([]);
    expect(disarmed.world.pendingLog).not.toBeNull();
  });

  it.each([
    ["a transmission on the air runs out", "tx", []],
    ["one waiting for its slot is called off", "waiting", ["txHalt"]],
  ])("another program's auto-only halt switches TX off and keeps the contact: %s", (_what, txState, halts) => {
    const s = station({ env: { txState } });
    s.run({ kind: "callCq" });
    s.hear("W9XYZ K1ABC FN42", slot(1));
    const effects = s.run({ kind: "autoOff" });
    expect(effects.map((e) => e.kind).filter((k) => k === "txHalt" || k === "phoneHalt")).toEqual(halts);
    expect(s.world).toMatchObject({ armed: false, txQueued: null, qso: { phase: "report_sent", dx: "K1ABC" } });
  });

  it("logs the report actually sent, not the unclamped SNR", () => {
    const s = station();
    s.run({ kind: "callCq" });
    s.hear("W9XYZ K1ABC FN42", slot(1), -33);
    expect(s.world.qso.tx).toBe("K1ABC W9XYZ -30");
    s.hear("W9XYZ K1ABC R-20", slot(3));
    expect(logs(s.sent("K1ABC W9XYZ RR73"))).toMatchObject([{ rstSent: "-30" }]);
  });

  it("with skip TX 1 starts a heard station with the report, and an unheard one with the grid", () => {
    const s = station({ policy: { skipTx1: true } });
    s.hear("CQ K1ABC FN42", slot(0), -4);
    s.run({ kind: "callStation", call: "K1ABC", slotMs: slot(0) });
    expect(s.world.qso).toMatchObject({ phase: "calling", tx: "K1ABC W9XYZ -04", sent: -4 });
    s.run({ kind: "callStation", call: "G4ZZZ" });
    expect(s.world.qso).toMatchObject({ tx: "G4ZZZ W9XYZ EN37", dxParity: null });
  });

  it("moves the audio frequencies to the station called, within 300 to 2500 Hz", () => {
    const s = station();
    s.hear("CQ K1ABC FN42", slot(0), -4, 812.4);
    s.hear("CQ G4ZZZ IO91", slot(0), -4, 2900);
    expect(s.run({ kind: "callStation", call: "K1ABC", slotMs: slot(0) })).toContainEqual({ kind: "followFreq", hz: 812 });
    expect(s.run({ kind: "callStation", call: "G4ZZZ", slotMs: slot(0) }).map((e) => e.kind)).not.toContain("followFreq");
  });
});

describe("callers", () => {
  it("queues a second caller and answers it from the line when the first contact returns to CQ", () => {
    const s = station({ qso: { call_cq_on_idle: true } });
    s.run({ kind: "callCq" });
    s.hear("W9XYZ K1ABC FN42", slot(1));
    const queued = s.hear("W9XYZ N0BBB EN10", slot(1), -2);
    expect(texts(queued, "seq")).toEqual(["N0BBB called: waiting, number 1 in line"]);
    expect(s.world.qso.dx).toBe("K1ABC");
    s.hear("W9XYZ K1ABC R-09", slot(3));
    s.sent("K1ABC W9XYZ RR73");
    const next = s.sent("K1ABC W9XYZ 73");
    expect(texts(next, "seq")).toContain("Next in line: N0BBB");
    expect(s.world.qso).toMatchObject({ phase: "report_sent", dx: "N0BBB", tx: "N0BBB W9XYZ -02" });
    expect(s.world.waiting).toEqual([]);
  });

  it("without CQ on idle the line waits", () => {
    const s = station();
    s.run({ kind: "callCq" });
    s.hear("W9XYZ K1ABC FN42", slot(1));
    s.hear("W9XYZ N0BBB EN10", slot(1));
    s.hear("W9XYZ K1ABC R-09", slot(3));
    s.sent("K1ABC W9XYZ RR73");
    s.sent("K1ABC W9XYZ 73");
    expect(s.world.qso.phase).toBe("idle");
    expect(s.world.waiting.map((w) => w.call)).toEqual(["N0BBB"]);
  });

  it("with the strongest policy waits for the slot's end, answers the strongest and queues the others", () => {
    const s = station({ policy: { callersPolicy: "strongest" } });
    s.run({ kind: "callCq" });
    expect(s.hear("W9XYZ K1ABC FN42", slot(1), -15)).toEqual([]);
    s.hear("W9XYZ N0BBB EN10", slot(1), 2);
    s.hear("W9XYZ G4ZZZ IO91", slot(1), -6);
    const fx = s.run({ kind: "slotDone", slotMs: slot(1) });
    expect(s.world.qso).toMatchObject({ phase: "report_sent", dx: "N0BBB" });
    expect(texts(fx, "seq")).toEqual(["K1ABC called: waiting, number 1 in line", "G4ZZZ called: waiting, number 2 in line"]);
  });

  it("keeps eight in line, and a caller calling again keeps its place and first time", () => {
    const s = station();
    s.run({ kind: "callCq" });
    s.hear("W9XYZ K1ABC FN42", slot(1));
    for (let i = 0; i < 8; i++) s.hear(`W9XYZ N${i}AA EN10`, slot(1));
    const first = s.world.waiting[0];
    expect(s.hear("W9XYZ N9AA EN10", slot(1))).toEqual([]);
    s.hear(`W9XYZ N0AA EN11`, slot(3), 5);
    expect(s.world.waiting).toHaveLength(8);
    expect(s.world.waiting[0]).toMatchObject({ call: "N0AA", grid: "EN11", snr: 5, addedMs: first.addedMs });
  });

  it("ignores callers on the never-reply list", () => {
    const s = station({ policy: { ignore: ["K1ABC"] } });
    s.run({ kind: "callCq" });
    s.hear("W9XYZ K1ABC FN42", slot(1));
    expect(s.world.qso.phase).toBe("cq");
  });
});

describe("refusals", () => {
  it.each<[string, SeqInput]>([
    ["calling a station", { kind: "callStation", call: "K1ABC" }],
    ["calling CQ", { kind: "callCq" }],
    ["arming", { kind: "setArmed", on: true }],
  ])("%s is refused while the decodes are a replay", (_name, input) => {
    const s = station({ env: { replay: true } });
    expect(texts(s.run(input), "toast")).toEqual(["Transmitting is off while the decodes come from recorded slots."]);
    expect(s.world.armed).toBe(false);
  });

  it("asks for the station's call and grid first", () => {
    const s = station({ env: { cfg: seqConfig({ call: "W9XYZ", grid: "" }, QSO_DEFAULTS, null) } });
    const fx = s.run({ kind: "callCq" });
    expect(fx).toEqual([{ kind: "toast", level: "warn", text: "Set your callsign and grid in Settings > Station first." }, { kind: "openStation" }]);
  });
});

describe("rehearsal", () => {
  it("completes a contact without transmitting or logging, advancing at the slots it would have sent in", () => {
    const s = station({ env: { live: false } });
    s.run({ kind: "callCq" });
    const answer = s.hear("W9XYZ K1ABC FN42", slot(1));
    expect(texts(answer, "seq")).toEqual(["K1ABC W9XYZ -10"]);
    const worked = s.hear("W9XYZ K1ABC R-09", slot(3));
    expect(texts(worked, "toast")).toEqual(["Rehearsal: K1ABC would be logged here (the browser demo cannot transmit)."]);
    s.run({ kind: "slotDone", slotMs: slot(4) });
    expect(s.world.qso).toMatchObject({ phase: "done", tx: "K1ABC W9XYZ 73" });
    s.run({ kind: "slotDone", slotMs: slot(6) });
    expect(s.world.qso.phase).toBe("idle");
    expect(logs(s.effects)).toEqual([]);
  });
});

describe("a contest with its own exchange", () => {
  const dupes = new Set(["N0DUP"]);
  const contest = { contest: "field_day", exch: () => "3A WI", serial: 1, cqTag: "FD", myGrid4: "EN37", isDupe: (c: string) => dupes.has(c) };

  it("answers a caller with R and its own exchange at once, and logs into the contest log", () => {
    const s = station({ env: { contest } });
    s.run({ kind: "callCq" });
    expect(s.world.qso.tx).toBe("CQ FD W9XYZ EN37");
    s.hear("W9XYZ K1ABC 2B EMA", slot(1));
    expect(s.world.qso).toMatchObject({ phase: "report_sent", tx: "K1ABC W9XYZ R 3A WI", rcvdExch: "2B EMA", sentExch: "3A WI" });
    s.hear("W9XYZ K1ABC RRR", slot(3));
    expect(s.world.qso).toMatchObject({ phase: "done", tx: "K1ABC W9XYZ 73" });
    s.sent("K1ABC W9XYZ 73");
    expect(s.effects.filter((e) => e.kind === "contestLog")).toEqual([
      { kind: "contestLog", entry: { timeMs: expect.any(Number), call: "K1ABC", rcvdExch: "2B EMA", sentExch: "3A WI" } },
    ]);
    expect(logs(s.effects)).toEqual([]);
  });

  it("calling a station: its exchange with R closes the contact", () => {
    const s = station({ env: { contest } });
    s.run({ kind: "callStation", call: "K1ABC", slotMs: slot(0) });
    expect(s.world.qso.tx).toBe("K1ABC W9XYZ 3A WI");
    s.hear("W9XYZ K1ABC R 2B EMA", slot(2));
    expect(s.world.qso).toMatchObject({ phase: "final_sent", tx: "K1ABC W9XYZ RR73", complete: true });
  });

  it("a dupe caller gets only a line", () => {
    const s = station({ env: { contest } });
    s.run({ kind: "callCq" });
    expect(texts(s.hear("W9XYZ N0DUP 2B EMA", slot(1)), "seq")).toEqual(["N0DUP is a dupe on this band, ignored"]);
    expect(s.world.qso.phase).toBe("cq");
  });
});
