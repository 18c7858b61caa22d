import { describe, expect, it } from "vitest";
import type { Json } from "../../app/call";
import type { QsoDto } from "../log/commands";
import { statusLine } from "./WyrlogBox";
import { wyrlogKeyValid } from "./wyrlogKey";
import { readWyrlogPage, sendWholeLog } from "./wyrlogPage";

const MAR_5_1234 = Date.UTC(2024, 2, 5, 12, 34, 0);

describe("readWyrlogPage", () => {
  it.each<[string, Json, Partial<ReturnType<typeof readWyrlogPage>["rows"][number]> | null]>([
    ["dashes and a short time", { qsos: [{ callsign: "ab1cd", date: "2024-03-05", time: "12:34" }] }, { call: "AB1CD", time_ms: MAR_5_1234, mode: "FT8" }],
    ["call and ADIF names", { qsos: [{ call: " k1abc ", qso_date: "20240305", time_on: "123400", gridsquare: "fn42", mode: "ft4" }] }, { call: "K1ABC", grid: "FN42", mode: "FT4", time_ms: MAR_5_1234 }],
    ["a six-character date", { qsos: [{ callsign: "K1ABC", date: "240305" }] }, null],
    ["no call", { qsos: [{ date: "20240305" }] }, null],
    ["a time that is no number", { qsos: [{ callsign: "K1ABC", date: "20240305", time: "12:3x" }] }, null],
    ["the band from freq", { qsos: [{ callsign: "K1ABC", date: "20240305", freq: "14.074", notes: "hi", rst_sent: -10 }] }, { band: "20m", freq_hz: 14074000, comment: "hi", rst_sent: "-10" }],
    ["a plain array", [{ callsign: "K1ABC", date: "20240305", band: "40m" }], { band: "40m" }],
    ["the list under results", { results: [{ callsign: "K1ABC", date: "20240305" }] }, { call: "K1ABC" }],
  ])("%s", (_, answer, row) => {
    const page = readWyrlogPage(answer);
    if (row === null) expect(page.rows).toEqual([]);
    else expect(page.rows[0]).toMatchObject(row);
  });

  it("takes the ids and the next cursor only when it is a positive number", () => {
    const rows: Json[] = [{ callsign: "A1A", date: "20240305", id: 7 }, { callsign: "B1B", date: "20240305" }];
    expect(readWyrlogPage({ qsos: rows, next_after_id: 9 })).toMatchObject({ ids: [7, 0], next: 9 });
    expect(readWyrlogPage({ qsos: rows, next_after_id: 0 }).next).toBeNull();
    expect(readWyrlogPage({ qsos: rows, next_after_id: "x" }).next).toBeNull();
    expect(readWyrlogPage(null)).toEqual({ rows: [], ids: [], next: null });
  });
});

describe("sendWholeLog", () => {
  const contact = (i: number): QsoDto => ({
    id: i, call: `K${i}AB`, grid: "", band: "20m", mode: "FT8", freq_hz: 0, time_ms: i, rst_sent: "", rst_rcvd: "", comment: "", my_call: "", my_grid: "",
  });
  const log = Array.from({ length: 1203 }, (_, i) => contact(i));

  it("sends 1203 contacts as 500, 500 and 203, oldest first, with progress", async () => {
    const sent: number[] = [];
    const progress: string[] = [];
    const sums = await sendWholeLog(
      {
        qsoList: async (search, limit, offset, sort, desc) => {
          expect([search, limit, sort, desc]).toEqual(["", 500, "time", false]);
          return { total: log.length, rows: log.slice(offset, offset + limit) };
        },
        wyrlogSendBatch: async (qsos) => {
          sent.push(qsos.length);
          return [qsos.length - 1, 1, 0];
        },
      },
      (done, total) => progress.push(`Sent ${done} of ${total}…`),
    );
    expect(sent).toEqual([500, 500, 203]);
    expect(progress).toEqual(["Sent 500 of 1203…", "Sent 1000 of 1203…", "Sent 1203 of 1203…"]);
    expect(sums).toEqual({ added: 1200, already: 3, skipped: 0, total: 1203 });
  });

  it("stops at the first failure", async () => {
    let calls = 0;
    const failing = sendWholeLog(
      {
        qsoList: async (_s, limit, offset) => ({ total: log.length, rows: log.slice(offset, offset + limit) }),
        wyrlogSendBatch: async () => {
          if (++calls === 2) throw new Error("Error: WYRlog answered with an error (502).");
          return [500, 0, 0];
        },
      },
      () => undefined,
    );
    await expect(failing).rejects.toThrow("502");
    expect(calls).toBe(2);
  });
});

describe("the box's key check and status line", () => {
  it.each([
    ["", true],
    ["  ", true],
    [`wyr_${"a".repeat(20)}`, true],
    [` wyr_${"Ab1".repeat(14)} `, true],
    [`wyr_${"a".repeat(19)}`, false],
    [`xyz_${"a".repeat(20)}`, false],
    [`wyr_${"a".repeat(19)}-`, false],
  ])("%j is valid: %s", (key, valid) => expect(wyrlogKeyValid(key)).toBe(valid));

  const status = { enabled: true, server: "https://x", has_key: true, key_tail: "abcd", queued: 2, sent: 40, blocked: false, last_error: "" };
  it.each([
    [status, "WYRlog: sent 40, waiting 2", false],
    [{ ...status, last_error: "WYRlog says too many requests; waiting a minute." }, "WYRlog: sent 40, waiting 2. WYRlog says too many requests; waiting a minute.", true],
    [{ ...status, blocked: true }, "WYRlog does not accept this key. Make a new one.", true],
  ])("%#", (s, text, warn) => expect(statusLine(s)).toEqual({ text, warn }));
});
