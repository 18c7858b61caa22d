// The log, roster and statistics views end to end on a shared log of 10,000 contacts: paging,
// sorting, searching, a contact added through the form, a replayed slot's new countries in the
// roster, the export to the file a save dialog chose, an ADIF file loaded, a linked log file
// read and read again when it changes, the same record of a contact in the export, the running
// ADIF log and the WSJT-X datagrams, read by an independent ADIF parser, and the reset.
import { createSocket, type Socket } from "node:dgram";
import { appendFileSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { AdifParser } from "adif-parser-ts";
import { colourCount } from "./pixels";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
const CONTACTS = 10_000;
const T0 = Date.UTC(2023, 0, 1);

let work = "";
let home = "";
let exported = "";
let loaded = "";
let linked = "";

const adifRecord = (call: string, band: string, timeMs: number, comment = "") => {
  const t = new Date(timeMs).toISOString();
  const date = t.slice(0, 10).replace(/-/g, "");
  const time = t.slice(11, 19).replace(/:/g, "");
  // Lengths counted in characters, as some programs write them.
  const note = comment ? `<comment:${[...comment].length}>${comment} ` : "";
  return `<call:${call.length}>${call} <band:${band.length}>${band} <mode:3>FT8 <qso_date:8>${date} <time_on:6>${time} ${note}<eor>\n`;
};

const NOTE = "Grüße aus Köln";

/** An ADIF file of 30 contacts: 28 Japanese stations new to the log, then two the log holds,
 *  then a record with an impossible date. */
function makeImport(path: string) {
  const fresh = Array.from({ length: 28 }, (_, i) => adifRecord(`JA1X${String.fromCharCode(65 + i % 26)}${i < 26 ? "" : "Z"}`, "20m", Date.UTC(2024, 2, 1, 12, i), NOTE));
  // Contacts 0 and 1 of the shared log.
  const known = [adifRecord("K0AAA", "20m", T0), adifRecord("K1ABA", "40m", T0 + 600_000)];
  // One record no log can take, and one field this log has no place for.
  const odd = ["<call:6>JA9BAD <qso_date:8>20241399 <eor>\n", fresh[0].replace("<eor>", "<name:4>Taro <eor>")];
  writeFileSync(path, `Another program's log\n<adif_ver:5>3.1.4 <eoh>\n${[odd[1], ...fresh.slice(1), ...known, odd[0]].join("")}`);
}

/** A shared log as an older program left it: the first layout, every contact a US call. */
function makeLog(path: string) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL,
 band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL);""")
db.executemany("INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd) VALUES (?,?,?,?,?,?,?,?)",
  [("K%dA%s" % (i % 10, chr(65 + i % 26) + chr(65 + (i // 26) % 26)), "FN%02d" % (i % 100), ["20m", "40m", "15m"][i % 3], "FT8",
    14074000, ${T0} + i * 600000, "-10", "-12") for i in range(${CONTACTS})])
db.commit()
`;
  execFileSync("python3", ["-c", script, path]);
}

/** A listener of the WSJT-X datagrams, and of the plain records of a logging program. */
async function listener(): Promise<{ socket: Socket; port: number; received: Buffer[] }> {
  const socket = createSocket("udp4");
  const received: Buffer[] = [];
  socket.on("message", (m) => received.push(m));
  await new Promise<void>((resolve) => socket.bind(0, "127.0.0.1", resolve));
  return { socket, port: socket.address().port, received };
}
const wsjtx = await listener();
const logger = await listener();

/** The ADIF text of a WSJT-X Logged ADIF datagram (type 12), or null for another one. */
function loggedAdif(datagram: Buffer): string | null {
  if (datagram.readUInt32BE(0) !== 0xadbccbda || datagram.readUInt32BE(8) !== 12) return null;
  const idLength = datagram.readUInt32BE(12);
  const at = 16 + idLength;
  return datagram.subarray(at + 4, at + 4 + datagram.readUInt32BE(at)).toString("utf8");
}

/** The records an independent parser reads from UTF-8 text, its lengths counting bytes. */
function independentRecords(text: string): Record<string, string>[] {
  const bytes = Buffer.from(text, "utf8").toString("latin1");
  return (AdifParser.parseAdi(bytes).records ?? []).map((r) =>
    Object.fromEntries(Object.entries(r).map(([k, v]) => [k, Buffer.from(String(v), "latin1").toString("utf8")])),
  );
}

const shared = sharedProgramAndBrowser(() => {
  work = mkdtempSync(join(tmpdir(), "wyr-e2e-log-"));
  const replay = join(work, "replay");
  mkdirSync(replay);
  copyFileSync(join(recordings, "191111_110115.wav"), join(replay, "231114_221300.wav"));
  home = temporaryHome({
    ...TEST_SETTINGS,
    station: { call: "G4ABC", grid: "IO91WM" },
    audio: { auto_start: false, replay_folder: replay, replay_speed: 4 },
    decoder: { cpu_mode: "full" },
    reporting: { udp: true, udp_host: "127.0.0.1", udp_port: wsjtx.port, hrd: true, hrd_host: "127.0.0.1", hrd_port: logger.port },
  });
  const shared = join(home, ".local/share/QuorvaneHamRadio");
  mkdirSync(shared, { recursive: true });
  makeLog(join(shared, "qso_log.sqlite3"));
  exported = join(work, "exports", "wyr-export.adi");
  loaded = join(work, "other-program.adi");
  linked = join(work, "linked.adi");
  makeImport(loaded);
  // A header long enough for the page to read the file in a worker.
  writeFileSync(linked, `${"A linked log. ".repeat(20_000)}<eoh>\n${adifRecord("ZL1ABC", "20m", T0)}${adifRecord("VK2XYZ", "40m", T0)}`);
  // What the test answers for the file dialogs, in turn: where to export, what to load, the
  // export loaded again, where to export again, which log to link.
  const answers = join(work, "dialog-answers.json");
  writeFileSync(answers, JSON.stringify([exported, loaded, exported, join(work, "exports", "again.adi"), linked]));
  return { home, env: { WYR_TEST_DIALOG_ANSWERS: answers } };
});

afterAll(() => {
  rmSync(work, { recursive: true, force: true });
  wsjtx.socket.close();
  logger.socket.close();
});

let page: Page;
// Machines here are shared: an answer may take a while.
const SLOW = { timeout: 15_000 };

beforeAll(async () => {
  page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1500, height: 950 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
});

// A second click on the open view would go back to the operating view.
const view = async (name: string) => {
  const item = page.locator(".rail-item", { hasText: name });
  if ((await item.getAttribute("aria-current")) !== "page") await item.click();
};
const toast = () => page.locator(".toast span").last().textContent();
const pager = () => page.locator(".log-pager").textContent();
const calls = () => page.locator(".log-row[data-call]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-call")));
const card = (label: string) => page.locator(".log-card", { hasText: label }).locator("b").textContent();

describe("the log view", () => {
  it("pages, sorts and searches the whole shared log", async () => {
    await view("Log");
    await page.locator(".log-switch button", { hasText: "All" }).click();
    await expect.poll(pager, { timeout: 10_000 }).toContain("1–200 of 10000");
    expect(await page.locator(".log-row[data-call]").count()).toBe(200);
    await page.getByRole("button", { name: "Older" }).click();
    await expect.poll(pager, SLOW).toContain("201–400 of 10000");
    await page.getByRole("button", { name: "Newer" }).click();
    await page.locator(".log-sort", { hasText: "Call" }).click();
    await expect.poll(async () => (await calls())[0], SLOW).toBe("K0AAA");
    await page.getByLabel("Search the log").fill("K3AD");
    await expect.poll(async () => (await calls()).every((c) => c?.includes("K3AD")), SLOW).toBe(true);
    expect((await calls()).length).toBeGreaterThan(0);
    await page.getByLabel("Search the log").fill("");
    expect(await card("Local")).toBe("10,000");
  });

  it("logs a contact made elsewhere from the form and lists it in the session", async () => {
    await page.getByRole("button", { name: "Add contact" }).click();
    const form = page.locator("form.log-add");
    await form.getByLabel("Call").fill("dl1abc");
    await form.getByLabel("Grid").fill("jo62");
    await form.getByLabel("Freq kHz").fill("14074");
    await form.getByLabel("Mode").selectOption("FT8");
    await form.getByRole("button", { name: "Log contact" }).click();
    await expect.poll(toast, SLOW).toContain("Logged DL1ABC");
    await page.locator(".log-switch button", { hasText: "Session" }).click();
    await expect.poll(calls, SLOW).toEqual(["DL1ABC"]);
    await expect.poll(() => page.locator('.log-row[data-call="DL1ABC"] .country-name').textContent(), SLOW).toBe("Germany");
    await page.getByLabel("Search the log").fill("germ");
    await expect.poll(calls, SLOW).toEqual(["DL1ABC"]);
    await page.getByLabel("Search the log").fill("");
    await page.locator(".log-switch button", { hasText: "All" }).click();
    await expect.poll(pager, SLOW).toContain("of 10001");
    await expect.poll(() => card("Local"), SLOW).toBe("10,001");
  });

  it("leaves a screenshot of the log view", async () => {
    // The whole shared log, a page of its rows, drawn.
    expect(await pager()).toContain("of 10001");
    expect((await calls()).length).toBeGreaterThan(0);
    mkdirSync(resultsDir, { recursive: true });
    const png = await page.screenshot();
    writeFileSync(`${resultsDir}log-view.png`, png);
    expect(await colourCount(page, png)).toBeGreaterThan(50);
  });
});

describe("the roster and the statistics", () => {
  it("marks the new countries of a replayed slot", async () => {
    await page.locator(".source-select").selectOption("replay");
    await page.locator(".rx-button").click();
    await view("Call Roster");
    // A recording keeps its own time: its stations were heard long ago.
    await page.getByLabel("Listed for").selectOption("0");
    const dxcc = page.locator('.roster-row[data-call] .need-chip[data-need="dxcc"]');
    await expect.poll(() => dxcc.count(), { timeout: 90_000 }).toBeGreaterThan(0);
    // Calls of the USA are in the log: none of them is a new country.
    const usa = page.locator(".roster-row[data-call]", { has: page.locator(".country-name", { hasText: /^USA$/ }) });
    for (const row of await usa.all()) expect(await row.locator('.need-chip[data-need="dxcc"]').count()).toBe(0);
    writeFileSync(`${resultsDir}roster-view.png`, await page.screenshot());
  });

  it("counts every contact of the shared log", async () => {
    await view("Statistics");
    const total = page.locator(".stats-card", { hasText: "All time" }).locator("div", { hasText: "Total QSOs" }).locator("dd");
    await expect.poll(() => total.textContent(), { timeout: 20_000 }).toBe("10,001");
    writeFileSync(`${resultsDir}stats-view.png`, await page.screenshot());
  });
});

describe("export, loading another log, and the linked log", () => {
  it("exports the whole shared log to the file the save dialog chose", async () => {
    await view("Log");
    await page.locator(".log-switch button", { hasText: "All" }).click();
    await expect.poll(pager, SLOW).toContain("of 10001");
    await page.getByRole("button", { name: "Export ADIF" }).click();
    await expect.poll(toast, SLOW).toBe(`Exported 10001 contacts (${exported})`);
    const text = readFileSync(exported, "utf8");
    expect(text.match(/<EOR>/g)?.length).toBe(10_001);
    expect(text).toContain("<CALL:6>DL1ABC ");
    expect(text).toContain("<CALL:5>K0AAA <QSO_DATE:8>20230101 <TIME_ON:6>000000 <BAND:3>20m ");
    const records = independentRecords(text);
    expect(records).toHaveLength(10_001);
    expect(records.every((r) => r.call !== undefined && r.qso_date !== undefined)).toBe(true);
  });

  it("loads an ADIF file into the shared log after asking, skipping the contacts it holds", async () => {
    const countries = Number((await card("Countries"))?.replace(/,/g, ""));
    await page.getByRole("button", { name: "Upload Log" }).click();
    const question = page.getByRole("dialog", { name: "Load a log" });
    await expect.poll(() => question.textContent(), SLOW).toContain("The file holds 30 contacts: 28 are new and 2 are already in the log");
    await question.getByRole("button", { name: "Yes" }).click();
    await expect
      .poll(toast, { timeout: 60_000 })
      .toBe(
        "Loaded 30 contacts from the file: 28 added, 2 already in the WYR Log. 1 record was not loaded: record 31 (JA9BAD): " +
          "QSO_DATE 20241399 is not a date. Fields the log has no place for were left out: NAME (1). WYR Log now holds 10029.",
      );
    await expect.poll(() => card("Local"), SLOW).toBe("10,029");
    await expect.poll(pager, SLOW).toContain("of 10029");
    expect(Number((await card("Countries"))?.replace(/,/g, ""))).toBe(countries + 1);
    await page.getByLabel("Search the log").fill("JA1X");
    await expect.poll(async () => (await calls()).length, SLOW).toBe(28);
    writeFileSync(`${resultsDir}log-view-loaded.png`, await page.screenshot());
    await page.getByLabel("Search the log").fill("");
  });

  it("reads the characters of a file whose lengths count characters", async () => {
    await page.getByLabel("Search the log").fill("JA1XA");
    await expect.poll(() => page.locator('.log-row[data-call="JA1XA"]').count(), SLOW).toBe(1);
    await page.getByLabel("Search the log").fill("");
  });

  it("adds nothing when the program's own export is loaded again", async () => {
    await page.getByRole("button", { name: "Upload Log" }).click();
    const question = page.getByRole("dialog", { name: "Load a log" });
    await expect.poll(() => question.textContent(), SLOW).toContain("The file holds 10001 contacts: 0 are new and 10001 are already in the log");
    await question.getByRole("button", { name: "Yes" }).click();
    await expect.poll(toast, { timeout: 60_000 }).toBe("Loaded 10001 contacts from the file: 0 added, 10001 already in the WYR Log. WYR Log now holds 10029.");
  });

  it("writes one record of a contact, byte for byte, to the export, the running ADIF log and the datagrams", async () => {
    const form = page.locator("form.log-add");
    if (!(await form.isVisible())) await page.getByRole("button", { name: "Add contact" }).click();
    await form.getByLabel("Call").fill("DL2XYZ");
    await form.getByLabel("Freq kHz").fill("7074");
    await form.getByLabel("Mode").selectOption("FT4");
    await form.getByLabel("Note").fill(NOTE);
    await form.getByRole("button", { name: "Log contact" }).click();
    await expect.poll(toast, SLOW).toContain("Logged DL2XYZ");
    await expect.poll(pager, SLOW).toContain("of 10030");
    await page.getByRole("button", { name: "Export ADIF" }).click();
    await expect.poll(toast, SLOW).toContain("Exported 10030 contacts");

    const lineOf = (text: string) => text.split("\n").find((l) => l.startsWith("<CALL:6>DL2XYZ "));
    const exportedRecord = lineOf(readFileSync(join(work, "exports", "again.adi"), "utf8"));
    expect(exportedRecord).toContain(`<MODE:4>MFSK <SUBMODE:3>FT4 `);
    expect(exportedRecord).toContain(`<COMMENT:17>${NOTE} `);
    const runningLog = readFileSync(join(home, ".local/share/com.quorvane.wyrdecoder/quorvane_decoder.adi"), "utf8");
    expect(lineOf(runningLog)).toBe(exportedRecord);
    await expect.poll(() => wsjtx.received.map(loggedAdif).find((a) => a?.includes("DL2XYZ")), SLOW).toBeDefined();
    const datagram = wsjtx.received.map(loggedAdif).find((a) => a?.includes("DL2XYZ"))!;
    expect(datagram).toContain(exportedRecord);
    await expect.poll(() => logger.received.map((m) => m.toString("utf8")).find((t) => t.includes("DL2XYZ")), SLOW).toBe(exportedRecord);

    for (const text of [runningLog, datagram, `<EOH>${exportedRecord}`]) {
      const records = independentRecords(text);
      expect(records.length).toBeGreaterThan(0);
      expect(records.find((r) => r.call === "DL2XYZ")).toMatchObject({ comment: NOTE, mode: "MFSK", submode: "FT4", band: "40m" });
    }
    expect(independentRecords(runningLog).every((r) => r.call !== undefined)).toBe(true);
  });

  it("counts a linked log file as worked and reads it again once it changed", async () => {
    const countries = Number((await card("Countries"))?.replace(/,/g, ""));
    await page.locator(".top-strip .station").click();
    const settings = page.locator('[role="dialog"][aria-label="Settings"]');
    await settings.locator(".settings-sections button", { hasText: "Logging & UDP out" }).click();
    // A path typed by hand outside the program's folders is refused; the one chosen is read.
    await settings.getByLabel("Log file").fill(linked);
    await settings.getByRole("button", { name: "Read now" }).click();
    await expect.poll(toast, SLOW).toBe(`Could not read the log: "${linked}" lies outside the folders this program may use: its data folder, the QuorvaneHamRadio folder in Documents, and the files and folders you chose in a dialog.`);
    await settings.getByLabel("Log file").fill("");
    await settings.getByRole("button", { name: "Choose…" }).click();
    await expect.poll(() => settings.getByLabel("Log file").inputValue(), SLOW).toBe(linked);
    await expect.poll(toast, SLOW).toBe("Read 2 contacts from your log");
    await expect.poll(() => settings.getByTestId("log-sync-status").textContent(), SLOW).toMatch(/^2 contacts read at /);
    appendFileSync(linked, adifRecord("PY2ABC", "20m", T0));
    // Read again on the 20 s round, because the file's time has changed.
    await expect.poll(() => settings.getByTestId("log-sync-status").textContent(), { timeout: 60_000 }).toMatch(/^3 contacts read at /);
    writeFileSync(`${resultsDir}logbook-link.png`, await page.screenshot());
    await settings.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => settings.count()).toBe(0);
    await expect.poll(() => card("Countries"), SLOW).toBe(String(countries + 3));
  });
});

describe("the reset", () => {
  it("empties the shared log after a backup", async () => {
    await view("Log");
    await page.getByRole("button", { name: "Reset", exact: true }).click();
    await page.locator(".log-card-buttons").getByRole("button", { name: "Yes" }).click();
    await expect.poll(toast, SLOW).toBe("Log reset. Your backup .adi file was not touched.");
    await expect.poll(() => card("Local"), SLOW).toBe("0");
    expect(await card("Countries")).toBe("0");
    const backups = join(home, "Documents", "QuorvaneHamRadio", "Backups");
    expect(existsSync(backups) && readdirSync(backups).some((f) => f.startsWith("manual_qso_log_"))).toBe(true);
  });
});
