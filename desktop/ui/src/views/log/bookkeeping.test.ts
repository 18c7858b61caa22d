import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { carrying, testStore, BUILT } from "../../app/testPage";
import { STORED } from "./logStorage";

class MemoryStorage {
  items = new Map<string, string>();
  failing = false;
  getItem = (k: string) => this.items.get(k) ?? null;
  setItem = (k: string, v: string) => {
    if (this.failing) throw new Error("quota exceeded");
    this.items.set(k, v);
  };
  removeItem = (k: string) => void this.items.delete(k);
}

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const ANSWERS = { ...BUILT, log_qso: "/data/quorvane_decoder.adi", qso_adif_record: "<CALL:5>K1ABC <EOR>", qso_add: 1, wyrlog_queue: null, send_qso_logged: true, qso_keep_save: null, qso_clear: { deleted: 3, backup: "/b" } };
const T = Date.UTC(2024, 4, 6, 12, 0);
const contact = (call: string, timeMs = T) => ({ call, grid: "FN42", rstSent: "-10", rstRcvd: "-12", timeMs });

function logging(answers: Record<string, unknown> = ANSWERS) {
  const t = testStore(answers);
  t.actions.changeSettings((d) => {
    d.station.call = "G4ABC";
    d.station.grid = "IO91";
  });
  return t;
}

describe("a contact logged here", () => {
  it("is kept in the store, the page's storage and the program's copy, and written and sent on", async () => {
    const t = logging();
    await t.actions.logQso(contact("K1ABC"), { dialHz: 7_074_000, mode: "ft4" });
    expect(t.store.get().log).toMatchObject([{ call: "K1ABC", band: "40m", freqKhz: 7074, mode: "FT4", myCall: "G4ABC" }]);
    expect(t.store.get().dxccBands).toEqual({ USA: ["40m"] });
    expect(t.store.get().workedGrids).toEqual({ FN42: T });
    expect(JSON.parse(storage.getItem(STORED.log)!)).toHaveLength(1);
    const kept = t.fake.calls.filter(([c]) => c === "qso_keep_save").map(([, a]) => a.key);
    expect(kept).toEqual([STORED.log, STORED.dxccBands, STORED.workedGrids]);
    expect(t.fake.names()).toEqual(expect.arrayContaining(["log_qso", "qso_add", "wyrlog_queue", "send_qso_logged"]));
    const add = t.fake.calls.find(([c]) => c === "qso_add")![1];
    expect(add.qso).toMatchObject({ call: "K1ABC", freq_hz: 7_074_000, band: "40m", mode: "FT4", my_grid: "IO91" });
    expect(t.store.get().toasts.at(-1)?.text).toBe("Logged K1ABC (/data/quorvane_decoder.adi)");
  });

  it("keeps the last 2000 contacts", async () => {
    const t = logging();
    t.store.set({ log: Array.from({ length: 2000 }, (_, i) => ({ ...contact(`K${i}A`, i), myCall: "", myGrid: "", band: "20m", freqKhz: 14074 })) });
    await t.actions.logQso(contact("K1ABC"));
    expect(t.store.get().log).toHaveLength(2000);
    expect(t.store.get().log[0].call).toBe("K1A");
  });

  it("says once when the page cannot store, and the program keeps its copy", async () => {
    storage.failing = true;
    const t = logging();
    await t.actions.logQso(contact("K1ABC"));
    await t.actions.logQso(contact("K2ABC"));
    t.actions.absorbWorked([{ call: "DL1ABC", band: "20m" }]);
    const warnings = t.store.get().toasts.filter((x) => x.kind === "warn");
    expect(warnings).toHaveLength(1);
    expect(warnings[0].text).toContain("quota exceeded");
    expect(t.fake.calls.filter(([c, a]) => c === "qso_keep_save" && a.key === STORED.log)).toHaveLength(2);
  });
});

describe("the linked log and the reset", () => {
  const ADIF = "<CALL:6>DL1ABC <BAND:3>20m <QSO_DATE:8>20240101 <GRIDSQUARE:4>JO62 <EOR><CALL:5>K1ABC <DXCC:1>0 <BAND:3>20m <EOR>";

  it("merges a changed linked file, and leaves all as it was when the file did not change", async () => {
    let changed = true;
    const t = logging({ ...ANSWERS, read_log_file: () => (changed ? { changed: true, mtime_ms: 77, content: ADIF } : { changed: false }) });
    t.actions.changeSettings((d) => void (d.reporting.sync_path = "/logs/other.adi"));
    await t.actions.syncLog(true);
    expect(t.store.get().dxccBands).toEqual({ Germany: ["20m"] });
    expect(Object.keys(t.store.get().worked).sort()).toEqual(["DL1ABC", "K1ABC"]);
    expect(t.store.get().logSync).toMatchObject({ path: "/logs/other.adi", mtime: 77, count: 2, error: null });
    changed = false;
    const before = t.store.get();
    await t.actions.syncLog(false);
    expect(t.fake.calls.at(-1)).toEqual(["read_log_file", { path: "/logs/other.adi", sinceMs: 77 }]);
    expect(t.store.get().worked).toBe(before.worked);
  });

  it("records a failed read and shows it only when forced", async () => {
    const t = logging({ ...ANSWERS, read_log_file: carrying("no such file") });
    t.actions.changeSettings((d) => void (d.reporting.sync_path = "/gone.adi"));
    await t.actions.syncLog(false);
    expect(t.store.get().logSync?.error).toBe("no such file");
    expect(t.store.get().toasts.some((x) => x.text.includes("no such file"))).toBe(false);
    await t.actions.syncLog(true);
    expect(t.store.get().toasts.at(-1)?.text).toBe("Could not read the log: no such file");
  });

  it("empties the log and the worked lists, unlinks the file, and keeps the confirmations", async () => {
    const t = logging();
    await t.actions.logQso(contact("K1ABC"));
    t.store.set({ confirmed: { K1ABC: ["20m"] } });
    t.actions.changeSettings((d) => void (d.reporting.sync_path = "/logs/other.adi"));
    await t.actions.resetLog();
    const s = t.store.get();
    expect([s.log, s.worked, s.dxccBands, s.workedGrids, s.settings.reporting.sync_path]).toEqual([[], {}, {}, {}, ""]);
    expect(s.confirmed).toEqual({ K1ABC: ["20m"] });
    expect(storage.getItem(STORED.log)).toBeNull();
    expect(s.toasts.at(-1)?.text).toBe("Log reset. Your backup .adi file was not touched.");
  });

  it("stores confirmations in lower case with ? for no band, and valid US states", async () => {
    const t = logging({
      ...ANSWERS,
      svc_confirmed: [{ call: "K1ABC", band: "20M", state: "ny " }, { call: "K1ABC", band: "", state: "XX" }],
    });
    t.actions.changeSettings((d) => void (d.services.qrz_key = "key"));
    await t.actions.syncConfirmations(false);
    expect(t.store.get().confirmed).toEqual({ K1ABC: ["20m", "?"] });
    expect(t.store.get().confirmedStates).toEqual({ NY: ["K1ABC"] });
    expect(t.store.get().toasts.at(-1)?.text).toBe("Confirmations updated (QRZ 2)");
  });

  it.each<[string, Record<string, string[]>, { call: string; band: string }[], boolean]>([
    ["more confirmations than before", { K1ABC: ["20m"] }, [{ call: "K1ABC", band: "20m" }, { call: "K1ABC", band: "40m" }], true],
    ["the same confirmations again", { K1ABC: ["20m"] }, [{ call: "K1ABC", band: "20M" }], false],
    ["the first update ever", {}, [{ call: "K1ABC", band: "20m" }], false],
  ])("raises the new-confirmation alert for %s: %s", async (_name, before, records, raised) => {
    const t = logging({ ...ANSWERS, svc_confirmed: records, play_alert: null });
    t.store.set({ confirmed: before });
    t.actions.changeSettings((d) => void (d.services.qrz_key = "key"));
    await t.actions.syncConfirmations(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.fake.names().includes("play_alert")).toBe(raised);
    expect(t.store.get().notice?.title === "New confirmation").toBe(raised);
    if (raised) expect(t.store.get().notice?.body).toBe("QRZ, LoTW or eQSL has confirmed more of your contacts.");
  });

  it("raises the QSO-logged alert with the call, its country and the band once the contact is written", async () => {
    const t = logging({ ...ANSWERS, play_alert: null });
    await t.actions.logQso(contact("K1ABC"), { dialHz: 7_074_000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.store.get().notice).toMatchObject({ title: "QSO logged", body: "K1ABC · USA · 40m" });
    expect(t.fake.calls.find(([c]) => c === "play_alert")?.[1]).toMatchObject({ req: { sound: "rise" } });
  });
});
