import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { ContestExchange } from "../log/settings";
import { cabrillo, contestAdif, contestAdifFields, contestCsv, exportBaseName } from "./exports";
import { addContestQso, newContestLog, type ContestLog } from "./rules";

const exch = (over: Partial<ContestExchange> = {}): ContestExchange => ({ fd_class: "1A", fd_section: "", ru_state: "", grid6: "", serial_digits: 4, ...over });
const AT = Date.parse("2025-02-11T19:03:27Z");

function contest(type: string, rows: [string, string, string, number][], over: Partial<ContestExchange> = {}, name = "Test"): ContestLog {
  return rows.reduce((l, [call, rcvd, band, khz], i) => {
    const out = addContestQso(l, { timeMs: AT + i * 60_000, call, rcvdExch: rcvd }, band, khz);
    if (!out.ok) throw new Error(out.warning);
    return out.log;
  }, newContestLog(type, name, AT, { call: "K1ABC", grid: "FN42" }, exch(over)));
}

const station = { name: "", qth: "" };

describe("file names", () => {
  it.each([
    ["NA VHF 2025/01", "NA_VHF_2025_01"],
    ["%%%", "contest"],
    ["__Field Day (2025)__", "Field_Day_2025"],
    ["DARC-FT4.may", "DARC-FT4.may"],
    ["Zürich ü", "Z_rich"],
  ])("%j is saved as %j", (name, base) => expect(exportBaseName(name)).toBe(base));
});

describe("Cabrillo", () => {
  it("writes the header, one line per QSO and the end, every line ending in CR LF", () => {
    const text = cabrillo(contest("ww_digi", [["K2XYZ", "FN31", "20m", 14074]]), "1.3.10", { name: "Ann", qth: "Boston" });
    expect(text.split("\r\n")).toEqual([
      "START-OF-LOG: 3.0",
      "CREATED-BY: WYR Decoder 1.3.10",
      "CONTEST: WW-DIGI",
      "CALLSIGN: K1ABC",
      "CATEGORY-OPERATOR: SINGLE-OP",
      "CATEGORY-MODE: DIGI",
      "CATEGORY-POWER: LOW",
      "CLAIMED-SCORE: 1",
      "GRID-LOCATOR: FN42",
      "NAME: Ann",
      "ADDRESS-CITY: Boston",
      "SOAPBOX: Logged with WYR Decoder",
      "QSO: 14074 DG 2025-02-11 1903 K1ABC         FN42       K2XYZ         FN31",
      "END-OF-LOG:",
      "",
    ]);
    expect(text.replace(/\r\n/g, "")).not.toMatch(/[\r\n]/);
  });

  it.each<[string, [string, string, string, number], string]>([
    ["a frequency rounded and padded", ["DL1ABC", "-07 JO40", "40m", 7047.5], "QSO: 07048 DG 2025-02-11 1903 K1ABC         FN42       DL1ABC        -07 JO40"],
    ["a long exchange written in full", ["W1AW", "599 ABCDEFGHIJKL", "20m", 14080], "QSO: 14080 DG 2025-02-11 1903 K1ABC         599 0001   W1AW          599 ABCDEFGHIJKL"],
  ])("%s", (_n, row, line) => {
    const type = row[0] === "W1AW" ? "rtty_ru" : "darc_ft4";
    expect(cabrillo(contest(type, [row]), "dev", station).split("\r\n")).toContain(line);
  });

  it("writes only the header lines for a log without QSOs", () => {
    const lines = cabrillo(contest("na_vhf", []), "dev", station).split("\r\n");
    expect(lines.filter((l) => l.startsWith("QSO:"))).toEqual([]);
    expect(lines.slice(-2)).toEqual(["END-OF-LOG:", ""]);
  });
});

describe("CSV", () => {
  it("quotes every value, doubles inner quotes and keeps the frequency as written", () => {
    const log = contest("field_day", [["W1AW", '3A "EMA"', "40m", 7047.5]], { fd_class: "2A", fd_section: "WI" });
    expect(contestCsv(log)).toBe(
      "n,date,time_utc,band,freq_khz,call,sent,rcvd,grid,mult,new_mult,points\r\n" +
        '"1","2025-02-11","1903","40m","7047.5","W1AW","2A WI","3A ""EMA""","","""EMA""","yes","2"\r\n',
    );
  });

  it("writes the header alone for an empty log", () => expect(contestCsv(contest("na_vhf", []))).toBe("n,date,time_utc,band,freq_khz,call,sent,rcvd,grid,mult,new_mult,points\r\n"));
});

describe("ADIF", () => {
  const extra = (log: ContestLog) => contestAdifFields(log, log.entries[0]).slice(12);
  it.each<[string, [string, string, string, number], Partial<ContestExchange>, [string, string][]]>([
    ["field_day", ["W1AW", "3A EMA", "20m", 14074], { fd_class: "2A", fd_section: "WI" }, [["CLASS", "3A"], ["ARRL_SECT", "EMA"]]],
    ["rtty_ru", ["DL1AA", "599 0012", "20m", 14080], {}, [["RST_RCVD", "599"], ["RST_SENT", "599"], ["SRX", "0012"]]],
    ["rtty_ru", ["W1AW", "599 MA", "20m", 14080], { ru_state: "NH" }, [["RST_RCVD", "599"], ["RST_SENT", "599"], ["STATE", "MA"]]],
    ["darc_ft4", ["DL1ABC", "-07 JO40", "80m", 3576], {}, [["RST_RCVD", "-07"], ["RST_SENT", "FN42"]]],
    ["eu_vhf", ["G4AA", "570012 IO91WM", "2m", 144174], { grid6: "FN42AB" }, [["RST_RCVD", "57"], ["SRX", "0012"], ["RST_SENT", "59"], ["STX", "0001"]]],
    ["na_vhf", ["W1AW", "FN31", "6m", 50313], {}, []],
  ])("%s adds its own fields", (type, row, over, fields) => expect(extra(contest(type, [row], over))).toEqual(fields));

  it("fills the common fields in order, the mode the contest's", () => {
    const log = contest("darc_ft4", [["DL1ABC", "-07 JO40", "40m", 7047.5]]);
    expect(contestAdifFields(log, log.entries[0]).slice(0, 12)).toEqual([
      ["CALL", "DL1ABC"],
      ["QSO_DATE", "20250211"],
      ["TIME_ON", "190327"],
      ["BAND", "40m"],
      ["FREQ", "7.047500"],
      ["MODE", "FT4"],
      ["CONTEST_ID", "DARC-FT4"],
      ["STX_STRING", "FN42"],
      ["SRX_STRING", "-07 JO40"],
      ["GRIDSQUARE", "JO40"],
      ["STATION_CALLSIGN", "K1ABC"],
      ["MY_GRIDSQUARE", "FN42"],
    ]);
  });

  it("puts an empty line after the header and a line break after each record", () => {
    const log = contest("na_vhf", [], {}, "Übung");
    expect(contestAdif(log, "1.3.10", ["<CALL:4>W1AW <EOR>"])).toBe(
      "WYR Decoder contest log: Übung\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:11>WYR Decoder <PROGRAMVERSION:6>1.3.10 <EOH>\r\n\r\n<CALL:4>W1AW <EOR>\r\n",
    );
    expect(contestAdif(log, "dev", [])).toBe("WYR Decoder contest log: Übung\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:11>WYR Decoder <PROGRAMVERSION:3>dev <EOH>\r\n\r\n");
  });
});

// Our Cabrillo 3.0 structure checker (tools/cabrillo-check), run as a program over the text.
const CHECKER = fileURLToPath(new URL("../../../../../tools/cabrillo-check/check-cabrillo.mjs", import.meta.url));
const check = (text: string) => spawnSync(process.execPath, [CHECKER, "-"], { input: Buffer.from(text, "latin1"), encoding: "utf8" });

describe("a simulated contest of 200 contacts", () => {
  const bands: [string, number][] = [["80m", 3590], ["40m", 7090], ["20m", 14090], ["15m", 21090]];
  const rows = Array.from({ length: 200 }, (_, i): [string, string, string, number] => {
    const [band, khz] = bands[i % 4];
    const grid = `${String.fromCharCode(65 + (i % 18))}${String.fromCharCode(65 + ((i >> 2) % 18))}${i % 10}${(i >> 3) % 10}`;
    return [`W${i % 10}${String.fromCharCode(65 + ((i >> 2) % 26))}${String.fromCharCode(65 + ((i >> 5) % 26))}A`, grid, band, khz];
  });
  const log = contest("ww_digi", rows, {}, "WW Digi 2025");

  it("passes the Cabrillo structure check", () => {
    expect(log.entries).toHaveLength(200);
    const out = check(cabrillo(log, "1.3.10", station));
    expect(out.stdout.trim()).toBe("ok");
    expect(out.status).toBe(0);
  });

  it.each<[string, (t: string) => string, string]>([
    ["bare line feeds", (t) => t.replace(/\r\n/g, "\n"), "CR LF"],
    ["a missing end", (t) => t.replace("END-OF-LOG:\r\n", ""), "END-OF-LOG"],
    ["a bad mode", (t) => t.replace(" DG ", " XX "), "mode XX"],
    ["a header after the QSOs", (t) => t.replace("END-OF-LOG:", "CALLSIGN: K1ABC\r\nEND-OF-LOG:"), "after the QSO lines"],
  ])("fails the check with %s", (_n, spoil, fault) => {
    const out = check(spoil(cabrillo(log, "1.3.10", station)));
    expect(out.status).toBe(1);
    expect(out.stdout).toContain(fault);
  });
});
