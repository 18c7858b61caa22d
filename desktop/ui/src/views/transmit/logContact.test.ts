import { describe, expect, it } from "vitest";
import { testStore, type Answer } from "../../app/testPage";
import { keepingOf } from "../log/keeping";
import { createContactLogger } from "./logContact";
import { peerContact, type LogOptions } from "./logInput";
import { contactBand } from "./logRecord";

const T = Date.UTC(2026, 11, 17, 10, 5, 30);
const INPUT = { call: "K1ABC", grid: "FN42", rstSent: "-7", rstRcvd: "-12", timeMs: T };

function logger(answers: Record<string, Answer>) {
  const page = testStore(answers);
  page.actions.changeSettings((d) => {
    d.station.call = "W9XYZ";
    d.station.grid = "EN37";
  });
  const toasts: string[] = [];
  const lines: string[] = [];
  const alerts: unknown[] = [];
  const logQso = createContactLogger({
    store: page.store,
    bridge: page.bridge,
    toast: (kind, text) => toasts.push(`${kind}: ${text}`),
    line: (text) => lines.push(text),
    notify: () => undefined,
    remember: keepingOf({ store: page.store, frame: page.actions, bridge: page.bridge }).remember,
    alertLogged: (vars) => alerts.push(vars),
    sleep: () => Promise.resolve(),
  });
  return { ...page, logQso, toasts, lines, alerts };
}

const RECORD = "<CALL:5>K1ABC <EOR>";
const ok = { qso_add: 7, qso_adif_record: RECORD, log_qso: "/data/wyr.adi", qso_keep_save: null };

describe("logging a contact", () => {
  it("writes the database first, then the ADIF log, then fans out; targets not built yet do not stop it", async () => {
    const l = logger(ok);
    await l.logQso(INPUT);
    await Promise.resolve();
    expect(l.fake.names()).toEqual(["qso_add", "qso_adif_record", "log_qso", ...Array(3).fill("qso_keep_save"), "wyrlog_queue", "send_qso_logged", "applog_write", "applog_write"]);
    expect(l.fake.calls[0][1]).toEqual({
      qso: { id: 0, call: "K1ABC", grid: "FN42", band: "20m", mode: "FT8", freq_hz: 14_074_000, time_ms: T, rst_sent: "-7", rst_rcvd: "-12", comment: "", my_call: "W9XYZ", my_grid: "EN37" },
      nth: null,
    });
    // The record is the back end's, and the same text goes to the file and to other programs.
    expect(l.fake.calls[1][1]).toEqual({ qso: l.fake.calls[0][1].qso });
    expect(l.fake.calls[2][1]).toEqual({ adif: RECORD, dir: null });
    expect((l.fake.calls.find(([name]) => name === "send_qso_logged")?.[1].qso as { adif: string }).adif).toBe(RECORD);
    expect(l.toasts).toEqual(["ok: Logged K1ABC (/data/wyr.adi)"]);
    expect(l.alerts).toEqual([{ call: "K1ABC", country: "USA", band: "20m" }]);
    expect(l.store.get()).toMatchObject({ worked: { K1ABC: T }, workedGrids: { FN42: T } });
  });

  it("refuses the same call on the same band and mode within 10 minutes, even while the first is still writing", async () => {
    const l = logger(ok);
    const first = l.logQso(INPUT);
    await l.logQso({ ...INPUT, timeMs: T + 599_000 });
    await first;
    expect(l.lines).toEqual(["K1ABC already logged, not logged again"]);
    await l.logQso({ ...INPUT, timeMs: T + 600_000 });
    await l.logQso(INPUT, { mode: "ft4" });
    expect(l.store.get().log).toHaveLength(3);
  });

  it.each<[string, LogOptions, number, number]>([
    ["the same band and mode within 10 minutes", {}, T + 9 * 60_000, 1],
    ["10 minutes later", {}, T + 10 * 60_000, 2],
    ["another band", { dialHz: 14_074_000 }, T, 2],
    ["another mode", { dialHz: 7_074_000, mode: "FT4" }, T, 2],
  ])("%s is logged once or twice", async (_name, options, second, count) => {
    const l = logger(ok);
    await l.logQso(INPUT, { dialHz: 7_074_000 });
    await l.logQso({ ...INPUT, timeMs: second }, { dialHz: 7_074_000, ...options });
    expect(l.store.get().log).toHaveLength(count);
  });

  it("does not count an entry of an earlier version's simulation as a duplicate", async () => {
    const l = logger(ok);
    l.store.set({ log: [{ ...INPUT, myCall: "", myGrid: "", band: "20m", freqKhz: 14074, simulated: true }] });
    await l.logQso(INPUT);
    expect(l.store.get().log).toHaveLength(2);
  });

  it("retries a failed write and counts the contact only once a write held", async () => {
    let failures = 1;
    const l = logger({ ...ok, qso_add: () => (failures-- > 0 ? new Error("database is locked") : 7) });
    await l.logQso(INPUT);
    expect(l.fake.names().filter((n) => n === "qso_add")).toHaveLength(2);
    expect(l.toasts).toEqual(["error: Could not write the QSO log: database is locked", "ok: Logged K1ABC (/data/wyr.adi)"]);

    const broken = logger({ ...ok, qso_add: new Error("disk full"), log_qso: new Error("disk full") });
    await broken.logQso(INPUT);
    expect(broken.store.get().log).toEqual([]);
    expect(broken.lines).toEqual(["K1ABC could not be logged: disk full"]);
    expect(broken.fake.names()).not.toContain("qso_keep_save");
  });

  it("keeps a contact whose ADIF write failed in the QSO log only, and still sends it on", async () => {
    const l = logger({ ...ok, log_qso: new Error("disk full") });
    await l.logQso(INPUT);
    expect(l.fake.names().filter((n) => n === "log_qso")).toHaveLength(3);
    expect(l.store.get().log).toHaveLength(1);
    expect(l.store.get().worked).toHaveProperty("K1ABC");
    expect(l.fake.names()).toContain("send_qso_logged");
    expect(l.toasts).toEqual(["error: Could not write the ADIF log: disk full", "ok: Logged K1ABC (QSO log only)"]);
  });

  it("does not hand a contact from another program back to it, and keeps its reported dial", async () => {
    const l = logger(ok);
    await l.logQso(INPUT, { fromUdp: true, dialHz: 144_174_000, mode: "ft4" });
    expect(l.fake.names()).not.toContain("send_qso_logged");
    expect(l.store.get().log[0]).toMatchObject({ band: "2m", freqKhz: 144_174, mode: "FT4" });
  });

  it("uploads with only the target, and says why QRZ was skipped", async () => {
    const l = logger({ ...ok, svc_upload: "OK, logid 5" });
    l.actions.changeSettings((d) => {
      d.services.qslmaster_upload = true;
      d.services.qslmaster_key = "k";
      d.services.qrz_key = "secret";
    });
    await l.logQso(INPUT);
    await Promise.resolve();
    expect(l.fake.calls.find(([c]) => c === "svc_upload")?.[1]).toEqual({ target: "qslmaster", qso: expect.objectContaining({ call: "K1ABC" }) });
    expect(l.lines).toEqual([
      'K1ABC was not sent to QRZ: "Send each logged contact to QRZ" is off in Settings, Online services',
      "K1ABC sent to QSL Master (OK, logid 5)",
    ]);
  });

  it("counts what QRZ accepted and says what a service refused", async () => {
    const l = logger({ ...ok, svc_upload: ({ target }: { target: string }) => (target === "qrz" ? "OK" : new Error("bad key")) });
    l.actions.changeSettings((d) => {
      d.services.qrz_upload = true;
      d.services.qrz_key = "secret";
      d.services.qslmaster_upload = true;
      d.services.qslmaster_key = "k";
    });
    await l.logQso(INPUT);
    await Promise.resolve();
    expect(l.store.get().qrzPushed).toBe(1);
    expect(l.lines).toEqual(["K1ABC sent to QRZ Logbook (OK)", "QSL Master did not take K1ABC: bad key"]);
    expect(l.toasts.at(-1)).toBe("error: QSL Master did not take K1ABC: bad key");
  });
});

describe("a contact's band", () => {
  const current = { name: "20m", dial_khz: 14074 };
  it.each<[string, LogOptions, { band: string; freqKhz: number }]>([
    ["without a dial, the current one", {}, { band: "20m", freqKhz: 14074 }],
    ["in a band window", { dialHz: 7_074_000 }, { band: "40m", freqKhz: 7074 }],
    ["in a window beyond the ADIF band", { dialHz: 7_400_000 }, { band: "40m", freqKhz: 7400 }],
    ["past the 10 m window, by the ADIF band", { dialHz: 29_500_000 }, { band: "10m", freqKhz: 29500 }],
    ["in no window, by the ADIF band", { dialHz: 144_174_000 }, { band: "2m", freqKhz: 144174 }],
    ["on no band, with its dial", { dialHz: 12_000_000 }, { band: "", freqKhz: 12000 }],
  ])("%s", (_name, opts, band) => expect(contactBand(opts, current)).toEqual(band));
});


describe("the contact's start and end", () => {
  it("go to the log and the record as its time and its end", async () => {
    const l = logger(ok);
    await l.logQso({ ...INPUT, endMs: T + 90_000 });
    const added = l.fake.calls.find(([name]) => name === "qso_add")![1].qso;
    expect(added).toMatchObject({ time_ms: T, time_off_ms: T + 90_000 });
    expect(l.fake.calls.find(([name]) => name === "qso_adif_record")![1]).toEqual({ qso: added });
    const logged = l.fake.calls.find(([name]) => name === "send_qso_logged")![1].qso;
    expect(logged).toMatchObject({ time_on_ms: T, time_off_ms: T + 90_000 });
  });
});

describe("a contact another program logged", () => {
  it("is logged with its own dial and mode and not sent back over UDP", async () => {
    const l = logger(ok);
    const checked = peerContact({ call: "k1abc", grid: "FN42", rst_sent: "-05", rst_rcvd: "-11", time_off_ms: T, comments: "", dial_hz: 14_076_000, mode: "FT8" }, T);
    if (!("contact" in checked)) throw new Error("refused");
    await l.logQso(...checked.contact);
    expect(l.store.get().log[0]).toMatchObject({ call: "K1ABC", band: "20m", freqKhz: 14076, mode: "FT8", rstSent: "-05" });
    expect(l.fake.names()).not.toContain("send_qso_logged");
  });

  it.each([
    [{ call: "k1abc", time_on_ms: T - 60_000, time_off_ms: T }, T - 60_000],
    [{ call: "k1abc", time_on_ms: 0, time_off_ms: T }, T],
    [{ call: "k1abc" }, T + 5],
  ])("is dated by its start, else its end, else now: %j", (q, timeMs) => {
    expect(peerContact(q, T + 5)).toMatchObject({ contact: [{ call: "K1ABC", timeMs }, { fromUdp: true }] });
  });

  it.each([
    [{ client: "JTDX", call: "<K1ABC>", time_off_ms: T }, 'Not logged from JTDX: "<K1ABC>" does not look like a callsign.'],
    [{ call: "", time_off_ms: T }, 'Not logged from the other program: "" does not look like a callsign.'],
    [{ client: "JTDX", call: "K1ABC", time_off_ms: 86_400_000 }, "Not logged from JTDX: K1ABC has the time 1970-01-02T00:00:00.000Z, which cannot be right."],
    [{ client: "JTDX", call: "K1ABC", time_off_ms: T + 2 * 86_400_000 }, `Not logged from JTDX: K1ABC has the time ${new Date(T + 2 * 86_400_000).toISOString()}, which cannot be right.`],
  ])("is refused with the reason when it cannot be a contact: %j", (q, reason) => {
    expect(peerContact(q, T)).toEqual({ refused: reason });
  });
});
