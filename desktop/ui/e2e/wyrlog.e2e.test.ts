// The WYR Log card of the log view against a local WYRlog server with a CA made for this test:
// the key read from an older "wyrlog.json" and never shown, a logged contact reaching the server in seconds,
// Sync turning the card green, Reset and sync after two confirmations, and Get from WYR Log
// adding the online contacts once.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { removeHome, startProgram, temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress, shellCall } from "./shell";

interface Contact {
  id: number;
  callsign: string;
  date: string;
  time: string;
  band?: string;
  mode: string;
}

const API = "/wp-json/wyrlog/v1";
const KEY = "wyr_e2e0123456789abcdefghij";
const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
const folder = mkdtempSync(join(tmpdir(), "wyr-e2e-wyrlog-"));
// The online logbook: two contacts that only it holds at first.
let logbook: Contact[] = [
  { id: 1, callsign: "JA1AAA", date: "2024-03-05", time: "12:34:00", band: "20m", mode: "FT8" },
  { id: 2, callsign: "vk2bbb", date: "2024-03-05", time: "12:40:10", band: "40m", mode: "ft4" },
];
let nextId = 3;
// What GET /logbook reports as the count, when the test names one.
let reported: number | null = null;
// Each POST answers after this long, so that the sender's progress can be seen.
let postDelayMs = 0;
const seen: { method: string; url: string; auth: string }[] = [];
let site: Server;
let port = 0;

function answer(method: string, url: string, body: string): [number, unknown] {
  if (method === "GET" && url === `${API}/logbook`) return [200, { contacts: reported ?? logbook.length, logbook: { id: 9, name: "Home", callsign: "AB1CD" } }];
  if (method === "POST" && url === `${API}/logbook/qsos`) {
    const sent = (JSON.parse(body) as { qsos: Contact[] }).qsos;
    let added = 0;
    for (const c of sent) {
      if (logbook.some((l) => l.callsign.toUpperCase() === c.callsign.toUpperCase() && l.date === c.date && l.time === c.time)) continue;
      logbook.push({ ...c, id: nextId++ });
      added++;
    }
    return [200, { added, duplicates: sent.length - added, skipped: 0 }];
  }
  if (method === "DELETE" && url === `${API}/logbook/qsos`) {
    const deleted = logbook.length;
    if ((JSON.parse(body) as { logbook_id: number }).logbook_id !== 9) return [400, { message: "wrong logbook" }];
    logbook = [];
    return [200, { deleted }];
  }
  const page = /^\/wp-json\/wyrlog\/v1\/logbook\/qsos\?after_id=(\d+)&limit=500$/.exec(url);
  if (method === "GET" && page) {
    // One contact a page, and no cursor: the card goes on after the largest id.
    const after = Number(page[1]);
    return [200, { qsos: logbook.filter((c) => c.id > after).slice(0, 1) }];
  }
  return [404, { code: "rest_no_route", message: "No route" }];
}

beforeAll(async () => {
  mkdirSync(resultsDir, { recursive: true });
  writeFileSync(join(folder, "site.ext"), "subjectAltName=IP:127.0.0.1\n");
  const run = (...args: string[]) => execFileSync("openssl", args, { cwd: folder, stdio: "ignore" });
  run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=WYR e2e CA", "-keyout", "ca.key", "-out", "ca.pem");
  run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "site.key", "-out", "site.csr");
  run("x509", "-req", "-in", "site.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "1", "-extfile", "site.ext", "-out", "site.pem");
  site = createServer({ cert: readFileSync(join(folder, "site.pem")), key: readFileSync(join(folder, "site.key")) }, (req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      seen.push({ method: req.method ?? "", url: req.url ?? "", auth: req.headers.authorization ?? "" });
      const [status, json] = answer(req.method ?? "", req.url ?? "", body);
      setTimeout(
        () => {
          res.writeHead(status, { "Content-Type": "application/json" });
          res.end(JSON.stringify(json));
        },
        req.method === "POST" ? postDelayMs : 0,
      );
    });
  });
  await new Promise<void>((done) => site.listen(0, "127.0.0.1", done));
  port = (site.address() as { port: number }).port;
});

afterAll(async () => {
  if (site) await new Promise<void>((done) => site.close(() => done()));
  rmSync(folder, { recursive: true, force: true });
});

const shared = sharedProgramAndBrowser(() => {
  const home = temporaryHome({ ...TEST_SETTINGS, station: { call: "G4ABC", grid: "IO91WM" } });
  const data = join(home, ".local/share/com.quorvane.wyrdecoder");
  mkdirSync(data, { recursive: true });
  // An older file that still holds the key: the program moves it into the keyring when one
  // takes it (the C++ tests check the move on a real one).
  writeFileSync(join(data, "wyrlog.json"), JSON.stringify({ enabled: true, server: `https://127.0.0.1:${port}`, key: KEY, queue: [], sent: 0, blocked: false }));
  return { home, env: { SSL_CERT_FILE: join(folder, "ca.pem") } };
});

let page: Page;
const SLOW = { timeout: 20_000 };
const wyrCard = () => page.locator(".wyrlog-card");
const count = () => wyrCard().locator("b").textContent();
const tone = () => wyrCard().locator("b").getAttribute("data-tone");
const toast = () => page.locator(".toast span").last().textContent();
const localCard = () => page.locator(".log-card", { hasText: /^Local/ }).locator("b").textContent();

beforeAll(async () => {
  page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  await page.locator(".rail-item", { hasText: "Log" }).first().click();
});

describe("the WYR Log card", () => {
  it("shows the online count beside the local one, amber while they differ", async () => {
    await expect.poll(count, SLOW).toBe("2");
    await expect.poll(localCard, SLOW).toBe("0");
    expect(await tone()).toBe("warn");
    expect(seen.every((s) => s.auth === `Bearer ${KEY}`)).toBe(true);
  });

  it("gets the online contacts into the local log once", async () => {
    await wyrCard().getByRole("button", { name: "Get from WYR Log" }).click();
    await expect.poll(toast, SLOW).toBe("Got 2 contacts from WYR Log: 2 added, 0 already in the local log.");
    await expect.poll(localCard, SLOW).toBe("2");
    await expect.poll(tone, SLOW).toBe("ok");
    await wyrCard().getByRole("button", { name: "Get from WYR Log" }).click();
    await expect.poll(toast, SLOW).toBe("Got 2 contacts from WYR Log: 0 added, 2 already in the local log.");
    expect(await localCard()).toBe("2");
  });

  it("sends a logged contact to WYRlog within seconds", async () => {
    const before = seen.filter((s) => s.method === "POST").length;
    await page.getByRole("button", { name: "Add contact" }).click();
    const form = page.locator("form.log-add");
    await form.getByLabel("Call").fill("dl1abc");
    await form.getByLabel("Grid").fill("jo62");
    await form.getByLabel("Freq kHz").fill("14074");
    await form.getByRole("button", { name: "Log contact" }).click();
    await expect.poll(() => seen.filter((s) => s.method === "POST").length, SLOW).toBe(before + 1);
    expect(logbook.some((c) => c.callsign === "DL1ABC")).toBe(true);
    // The page learns only the key's last four characters.
    const status = await shellCall(page, shared.program.token, "wyrlog_status");
    expect(status.ok).toMatchObject({ has_key: true, key_tail: "ghij", queued: 0 });
    expect(JSON.stringify(status)).not.toContain(KEY);
    expect(await page.content()).not.toContain(KEY);
  });

  it("syncs the local log, then resets and syncs after two confirmations", async () => {
    await wyrCard().getByRole("button", { name: "Check WYR Log again" }).click();
    await expect.poll(count, SLOW).toBe("3");
    await expect.poll(localCard, SLOW).toBe("3");
    await wyrCard().getByRole("button", { name: "Sync", exact: true }).click();
    await expect.poll(toast, SLOW).toBe("Synced to WYR Log: 0 added, 3 already there.");
    await expect.poll(tone, SLOW).toBe("ok");
    writeFileSync(`${resultsDir}wyrlog-card.png`, await wyrCard().screenshot());

    await wyrCard().getByRole("button", { name: "Reset and sync" }).click();
    const first = page.getByRole("dialog", { name: "Reset WYR Log" });
    await expect.poll(() => first.textContent(), SLOW).toContain("send the 3 contacts in the local log again");
    await first.getByRole("button", { name: "Yes" }).click();
    const second = page.getByRole("dialog", { name: "Reset WYR Log" });
    await expect.poll(() => second.textContent(), SLOW).toContain("Last check: really delete everything");
    await second.getByRole("button", { name: "Yes" }).click();
    await expect.poll(toast, SLOW).toBe("WYR Log reset: 3 deleted, then 3 sent.");
    expect(seen.some((s) => s.method === "DELETE")).toBe(true);
    await expect.poll(count, SLOW).toBe("3");
    writeFileSync(`${resultsDir}wyrlog-log-view.png`, await page.screenshot());
  });
});

/** A shared log of `n` contacts in the first layout, as an older program left it. */
function makeLog(path: string, n: number) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL,
 band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL);""")
db.executemany("INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd) VALUES (?,?,?,?,?,?,?,?)",
  [("W%dX%s" % (i % 10, chr(65 + i % 26) + chr(65 + (i // 26) % 26)), "FN42", "20m", "FT8", 14074000, 1672531200000 + i * 600000, "-10", "-12")
   for i in range(${n})])
db.commit()
`;
  execFileSync("python3", ["-c", script, path]);
}

describe("the WYRlog box", () => {
  it("checks the key, saves, tests the connection and sends a log of 1203 contacts in three pages", async () => {
    logbook = [];
    reported = 1520;
    postDelayMs = 400;
    const home = temporaryHome({ ...TEST_SETTINGS, station: { call: "G4ABC", grid: "IO91WM" } });
    const shared_ = join(home, ".local/share/QuorvaneHamRadio");
    mkdirSync(shared_, { recursive: true });
    makeLog(join(shared_, "qso_log.sqlite3"), 1203);
    const program = await startProgram({ home, env: { SSL_CERT_FILE: join(folder, "ca.pem") } });
    try {
      const boxPage = await shared.browser.context.newPage();
      await boxPage.setViewportSize({ width: 1300, height: 1000 });
      await boxPage.goto(pageAddress(program.address));
      await boxPage.locator(".rail").waitFor({ timeout: 20_000 });
      await boxPage.locator(".top-strip .station").click();
      await boxPage.locator('[role="dialog"][aria-label="Settings"] .settings-sections button', { hasText: "Online services" }).click();
      const box = boxPage.locator("fieldset.settings-group", { has: boxPage.locator("legend", { hasText: /^WYRlog logbook$/ }) });
      await box.waitFor(SLOW);
      const buttons = box.locator(".wyrlog-buttons button");
      const key = box.getByLabel("API key", { exact: true });
      expect(await key.getAttribute("placeholder")).toBe("wyr_…");

      await key.fill(`wyr_${"a".repeat(19)}`);
      await expect.poll(() => box.locator(".wyrlog-hint").textContent()).toContain("A WYRlog key starts with wyr_ followed by 40 characters");
      expect(await buttons.evaluateAll((b) => b.map((x) => (x as HTMLButtonElement).disabled))).toEqual([true, true, true]);
      writeFileSync(`${resultsDir}wyrlog-box-hint.png`, await box.screenshot());

      await box.getByLabel("Send my contacts to WYRlog").check();
      await box.getByLabel("Server", { exact: true }).fill(`  https://127.0.0.1:${port}/ `);
      await key.fill(KEY);
      await box.getByRole("button", { name: "Save WYRlog settings" }).click();
      await expect.poll(() => box.locator(".wyrlog-message").textContent(), SLOW).toBe("Saved.");
      expect(await key.inputValue()).toBe("");
      await expect.poll(() => key.getAttribute("placeholder"), SLOW).toBe("saved (ends ghij). Paste a new one to replace it");

      await box.getByRole("button", { name: "Test connection" }).click();
      await expect.poll(() => box.locator(".wyrlog-message").textContent(), SLOW).toBe("Connected to logbook Home (AB1CD), 1520 contacts");
      expect(await box.locator(".wyrlog-message").getAttribute("data-tone")).toBe("ok");

      // Every label the send button shows while it runs.
      await boxPage.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { wyrlogLabels: string[] }).wyrlogLabels = seen;
        const button = document.querySelectorAll(".wyrlog-buttons button")[2];
        new MutationObserver(() => seen.push(button.textContent ?? "")).observe(button, { childList: true, subtree: true, characterData: true });
      });
      const posts = seen.filter((s) => s.method === "POST").length;
      await box.getByRole("button", { name: "Send all existing contacts to WYRlog" }).click();
      const question = boxPage.getByRole("dialog", { name: "Send all to WYRlog" });
      await expect.poll(() => question.textContent(), SLOW).toContain("Send every contact in this program's log to WYRlog?");
      await question.getByRole("button", { name: "Yes" }).click();
      await expect.poll(() => box.locator(".wyrlog-message").textContent(), { timeout: 60_000 }).toBe("Done: 1203 added, 0 already there, 0 skipped (of 1203).");
      const labels = await boxPage.evaluate(() => (window as unknown as { wyrlogLabels: string[] }).wyrlogLabels);
      // The last page's progress and the end may be drawn as one.
      expect(labels.filter((l) => l.startsWith("Sent")).slice(0, 2)).toEqual(["Sent 500 of 1203…", "Sent 1000 of 1203…"]);
      expect(seen.filter((s) => s.method === "POST").length - posts).toBe(3);
      expect(logbook.length).toBe(1203);
      await expect.poll(() => box.locator(".wyrlog-status").textContent(), SLOW).toMatch(/^WYRlog: sent \d+, waiting 0/);
      writeFileSync(`${resultsDir}wyrlog-box.png`, await box.screenshot());
      await boxPage.close();
    } finally {
      reported = null;
      postDelayMs = 0;
      await program.stop();
      removeHome(program.home);
    }
  });
});
