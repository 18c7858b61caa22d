import { describe, expect, it } from "vitest";
import { CommandError } from "../../app/commandError";
import { parseAdif } from "./adif";
import type { QsoDto } from "./commands";
import { getFromQrz, NO_QRZ_KEY, sendMissing, type QrzSyncDeps } from "./qrzSync";

const T = Date.UTC(2024, 4, 6, 12, 0);
const adifOf = (call: string, minute: number, extra = "") =>
  `<call:${call.length}>${call}<band:3>20m<mode:3>FT8<qso_date:8>20240506<time_on:6>12${String(minute).padStart(2, "0")}00${extra}<eor>\n`;
const row = (call: string, minute: number, band = "20m"): QsoDto => ({
  id: 0, call, grid: "", band, mode: "FT8", freq_hz: 14_074_000, time_ms: T + minute * 60_000, rst_sent: "", rst_rcvd: "", comment: "", my_call: "G4XYZ", my_grid: "IO91",
});

interface World {
  qrz: string;
  note?: string;
  local: QsoDto[];
  uploads: (qso: QsoDto) => Promise<string>;
}

function deps(world: World) {
  const added: [QsoDto, number][] = [];
  const sent: string[] = [];
  const shown: string[] = [];
  const db = new Map<string, number>();
  const d: QrzSyncDeps = {
    key: "KEY",
    station: { call: "G4XYZ", grid: "IO91" },
    fetchAll: async () => world.qrz,
    listen: (onProgress, onNote) => {
      onProgress(1);
      if (world.note) onNote(world.note);
      return () => undefined;
    },
    readAdif: async (text) => parseAdif(text),
    qsoAddMany: async (qsos, nths) => {
      let n = 0;
      qsos.forEach((qso, i) => {
        const id = `${qso.call}|${qso.band}|${qso.time_ms}|${qso.mode}`;
        const have = db.get(id) ?? 0;
        added.push([qso, nths[i]]);
        if (have >= nths[i]) return;
        db.set(id, have + 1);
        n++;
      });
      return n;
    },
    qsoList: async (offset) => ({ total: world.local.length, rows: world.local.slice(offset, offset + 500), skipped: 0 }),
    upload: (qso) => {
      sent.push(`${qso.call} ${new Date(qso.time_ms).toISOString().slice(11, 16)}`);
      return world.uploads(qso);
    },
    localCount: async () => [...db.values()].reduce((a, b) => a + b, 0),
    progress: (text) => shown.push(text),
  };
  return { d, added, sent, shown };
}

describe("Get from QRZ", () => {
  it("adds each contact once, a repeat within the download as its own, and nothing the second time", async () => {
    const world: World = { qrz: adifOf("K1ABC", 0) + adifOf("K1ABC", 0) + adifOf("W1AW", 5, "<station_callsign:5>G4ABC<my_gridsquare:4>IO93"), note: "3 contacts in 1 pages", local: [], uploads: async () => "" };
    const t = deps(world);
    const first = await getFromQrz(t.d);
    expect(first).toMatchObject({ kind: "ok", text: "Got 3 contacts from QRZ: 3 added, 0 already in the WYR Log. WYR Log now holds 3. (3 contacts in 1 pages)" });
    expect(t.added.map(([q, nth]) => `${q.call} ${nth} ${q.my_call} ${q.my_grid}`)).toEqual(["K1ABC 1 G4XYZ IO91", "K1ABC 2 G4XYZ IO91", "W1AW 1 G4ABC IO93"]);
    const second = await getFromQrz(t.d);
    expect(second.text).toBe("Got 3 contacts from QRZ: 0 added, 3 already in the WYR Log. WYR Log now holds 3. (3 contacts in 1 pages)");
    expect(t.shown[0]).toBe("asking QRZ…");
  });

  it("adds a large download in parts, in order, counting repeats across the parts", async () => {
    // 1,200 contacts where contact i repeats contact i - 600: the repeats sit in the later parts.
    const qrz = Array.from({ length: 1200 }, (_, i) => adifOf(`K${i % 600}AB`, 0)).join("");
    const t = deps({ qrz, local: [], uploads: async () => "" });
    const calls: number[] = [];
    const d = { ...t.d, qsoAddMany: (qsos: QsoDto[], nths: number[]) => (calls.push(qsos.length), t.d.qsoAddMany(qsos, nths)) };
    expect((await getFromQrz(d)).text).toMatch(/^Got 1200 contacts from QRZ: 1200 added, 0 already/);
    expect(calls).toEqual([500, 500, 200]);
    expect(t.added.slice(599, 601).map(([q, nth]) => `${q.call} ${nth}`)).toEqual(["K599AB 1", "K0AB 2"]);
    expect(t.shown.slice(-3)).toEqual(["500 / 1200", "1000 / 1200", "1200 / 1200"]);
  });

  it("tells a download that ended early as a failure worth retrying", async () => {
    const t = deps({ qrz: adifOf("K1ABC", 0), note: "QRZ refused the next page after 1 contacts: no access", local: [], uploads: async () => "" });
    const got = await getFromQrz(t.d);
    expect(got.kind).toBe("error");
    expect(got.text).toMatch(/\(QRZ refused the next page after 1 contacts: no access\) Press Get from QRZ again to retry \(contacts already added are skipped\)\.$/);
  });

  it("fails without a key or a download", async () => {
    const t = deps({ qrz: "", local: [], uploads: async () => "" });
    expect((await getFromQrz({ ...t.d, key: "" })).text).toBe(`Could not get the log from QRZ: ${NO_QRZ_KEY}`);
    const failing = await getFromQrz({ ...t.d, fetchAll: () => Promise.reject(new CommandError("invalid api key", "auth")) });
    expect(failing).toEqual({ kind: "error", text: "Could not get the log from QRZ: invalid api key" });
  });
});

describe("Send missing", () => {
  it("sends only contacts without a QRZ copy within 15 minutes of the same call and band", async () => {
    // A copy 14 minutes off is the same contact, 16 minutes off another; exactly 15 still counts.
    const local = [row("K1ABC", 0), row("W1AW", 0), row("k1abc", 29), row("K1ABC", 0, "40m")];
    const t = deps({ qrz: adifOf("K1ABC", 14) + adifOf("W1AW", 16), local, uploads: async () => "1234" });
    const got = await sendMissing(t.d);
    expect(t.sent).toEqual(["W1AW 12:00", "K1ABC 12:00"]);
    expect(got).toEqual({ kind: "ok", text: "Sent 2 contacts to QRZ." });
  });

  it("reads the whole local log in pages of 500", async () => {
    const local = Array.from({ length: 1200 }, (_, i) => row(`K${i}AB`, 0));
    const t = deps({ qrz: "", local, uploads: async () => "1" });
    expect((await sendMissing(t.d)).text).toBe("Sent 1200 contacts to QRZ.");
  });

  it.each([
    ["three refusals stop it", ["bad", "bad", "bad", "ok"], 3, "error", "Sent 0 contacts to QRZ. Stopped after 3 refused: bad"],
    ["two refusals and a duplicate do not", ["bad", "duplicate", "bad", "ok", "already in QRZ"], 5, "error", "Sent 1 contact to QRZ, 2 already there. Stopped after 2 refused: bad"],
    ["duplicates are no refusals", ["Duplicate QSO", "ok"], 2, "ok", "Sent 1 contact to QRZ, 1 already there."],
  ] as const)("%s", async (_name, answers, tries, kind, text) => {
    let i = 0;
    const local = answers.map((_, n) => row(`K${n}AB`, n));
    const t = deps({
      qrz: "",
      local,
      uploads: async () => {
        const a = answers[i++];
        if (a === "ok" || a === "already in QRZ") return a === "ok" ? "99" : a;
        throw new CommandError(a, "http_status");
      },
    });
    const got = await sendMissing(t.d);
    expect(t.sent).toHaveLength(tries);
    expect(got).toEqual({ kind, text });
  });

  it("sends nothing when the download stopped early or QRZ has everything", async () => {
    const t = deps({ qrz: adifOf("K1ABC", 0), note: "QRZ stopped answering after 1 contacts: timeout", local: [row("W1AW", 0)], uploads: async () => "1" });
    const stopped = await sendMissing(t.d);
    expect(stopped.kind).toBe("error");
    expect(t.sent).toEqual([]);
    const all = deps({ qrz: adifOf("W1AW", 3), local: [row("W1AW", 0)], uploads: async () => "1" });
    expect(await sendMissing(all.d)).toEqual({ kind: "ok", text: "QRZ already has every contact in the local log." });
  });
});
