// The QRZ bench: the program against the local QRZ fake, driven through its page in the system's
// Chromium. Prints how long "Get from QRZ" takes for a logbook of 10,000 contacts (twice: into an
// empty log, then again with every contact already there) and a call search from Enter to the
// page showing the station, in turns for a call QRZ knows and one it does not (the first of each
// asks QRZ, the first of all logging in; the next ones come from the lookup's memory).
// Run from desktop/ui after building the program: npm run bench:qrz [-- records=10000 searches=5]

import { mkdirSync } from "node:fs";
import type { Page } from "playwright-core";
import { openBrowser, removeHome, startProgram, temporaryHome, TEST_SETTINGS } from "../e2e/program";
import { startServicesFake } from "../e2e/servicesFake";
import { openProgramPage } from "../e2e/shell";

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.split("=") as [string, string]));
const records = Number(args.records ?? 10_000);
const searches = Number(args.searches ?? 5);

const view = (page: Page, label: string) => page.locator(".rail .rail-item", { hasText: new RegExp(`^${label}$`) }).click();

// A toast lasts five seconds, less than a long run: the ones still shown are closed first, so
// the first toast of its kind is this run's.
async function getFromQrz(page: Page): Promise<{ ms: number; toast: string }> {
  for (const close of await page.locator(".toast button[aria-label='Close']").all()) await close.click({ timeout: 1000 }).catch(() => undefined);
  const start = performance.now();
  await page.getByRole("button", { name: "Get from QRZ" }).click();
  const toast = page.locator(".toast", { hasText: "contacts from QRZ" }).first();
  await toast.waitFor({ timeout: 600_000 });
  const ms = Math.round(performance.now() - start);
  return { ms, toast: (await toast.textContent())?.replace(/×$/, "") ?? "" };
}

// Timed inside the page, from the Enter key to the frame after the station's card appeared, so
// the driver's own polling is not counted. The calls take turns, so each search changes the card.
async function search(page: Page, call: string): Promise<number> {
  await page.getByLabel("Callsign").fill(call.toLowerCase());
  await page.evaluate((call) => {
    const w = window as unknown as { shownAfterMs: Promise<number> };
    w.shownAfterMs = new Promise<number>((done) => {
      let start = 0;
      addEventListener("keydown", (e) => e.key === "Enter" && (start = performance.now()), { capture: true, once: true });
      const observer = new MutationObserver(() => {
        if (![...document.querySelectorAll(".cs-card h3")].some((h) => h.textContent === call)) return;
        observer.disconnect();
        requestAnimationFrame(() => done(performance.now() - start));
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  }, call);
  await page.getByLabel("Callsign").press("Enter");
  const ms = await page.evaluate(() => (window as unknown as { shownAfterMs: Promise<number> }).shownAfterMs);
  return Math.round(ms);
}

const qrz = await startServicesFake({ records });
const home = temporaryHome({
  ...TEST_SETTINGS,
  station: { call: "G4XYZ", grid: "IO91" },
  services: { qrz_user: "G4ABC", qrz_pass: "secret", qrz_key: "GOODKEY", wyrlog_lookup: false, psk_on: false },
});
mkdirSync(home, { recursive: true });
const program = await startProgram({
  home,
  env: {
    SSL_CERT_FILE: qrz.caFile,
    WYR_SERVICE_ENDPOINTS: `qrz_logbook=https://127.0.0.1:${qrz.port},qrz_xml=https://127.0.0.1:${qrz.port},internet_check=https://127.0.0.1:9`,
  },
});
const browser = await openBrowser();
try {
  const page = await openProgramPage(browser, program, { width: 1400, height: 900 });
  await view(page, "Log");
  const empty = await getFromQrz(page);
  const again = await getFromQrz(page);
  await view(page, "Call search");
  const known: number[] = [];
  const unknown: number[] = [];
  for (let i = 0; i < searches; i++) {
    known.push(await search(page, "G4ABC"));
    unknown.push(await search(page, "K9ZZZ"));
  }
  console.log(JSON.stringify({ records, getFromQrz: { empty, again }, callSearchMs: { known, unknown } }, null, 2));
} finally {
  await browser.close();
  await program.stop();
  removeHome(program.home);
  await qrz.close();
}
