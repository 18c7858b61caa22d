// The log, roster and statistics views end to end on a shared log of 10,000 contacts: paging,
// sorting, searching, a contact added through the form, a replayed slot's new countries in the
// roster, and the reset with its backup.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
const CONTACTS = 10_000;
const T0 = Date.UTC(2023, 0, 1);

let work = "";
let home = "";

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
  });
  const shared = join(home, ".local/share/QuorvaneHamRadio");
  mkdirSync(shared, { recursive: true });
  makeLog(join(shared, "qso_log.sqlite3"));
  return { home };
});

afterAll(() => rmSync(work, { recursive: true, force: true }));

let page: Page;
// Machines here are shared: an answer may take a while.
const SLOW = { timeout: 15_000 };

beforeAll(async () => {
  page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1500, height: 950 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
});

const view = (name: string) => page.locator(".rail-item", { hasText: name }).click();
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
    mkdirSync(resultsDir, { recursive: true });
    writeFileSync(`${resultsDir}log-view.png`, await page.screenshot());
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

describe("the reset", () => {
  it("empties the shared log after a backup", async () => {
    await view("Log");
    await page.getByRole("button", { name: "Reset" }).click();
    await page.locator(".log-card-buttons").getByRole("button", { name: "Yes" }).click();
    await expect.poll(toast, SLOW).toBe("Log reset. Your backup .adi file was not touched.");
    await expect.poll(() => card("Local"), SLOW).toBe("0");
    expect(await card("Countries")).toBe("0");
    const backups = join(home, "Documents", "QuorvaneHamRadio", "Backups");
    expect(existsSync(backups) && readdirSync(backups).some((f) => f.startsWith("manual_qso_log_"))).toBe(true);
  });
});
