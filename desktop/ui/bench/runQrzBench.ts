// The QRZ bench: the program against the local QRZ fake, driven through its page in the system's
// Chromium. Prints how long "Get from QRZ" takes for a logbook of 10,000 contacts (twice: into an
// empty log, then again with every contact already there) and a call search from Enter to the
// page showing the station (the first asks QRZ, the next ones come from the lookup's memory).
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

async function search(page: Page, call: string): Promise<number> {
  const input = page.getByLabel("Callsign");
  await input.fill("");
  await input.fill(call.toLowerCase());
  const start = performance.now();
  await input.press("Enter");
  await page.locator(".cs-card h3", { hasText: new RegExp(`^${call}$`) }).waitFor({ timeout: 30_000 });
  await page.locator(".cs-verdict").waitFor({ timeout: 30_000 });
  return Math.round(performance.now() - start);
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
  const searchMs: number[] = [];
  for (let i = 0; i < searches; i++) searchMs.push(await search(page, "G4ABC"));
  console.log(JSON.stringify({ records, getFromQrz: { empty, again }, callSearchMs: searchMs }, null, 2));
} finally {
  await browser.close();
  await program.stop();
  removeHome(program.home);
  await qrz.close();
}
