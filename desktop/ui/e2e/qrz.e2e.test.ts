// The QRZ services end to end against a local fake: the login tests in the settings, the call
// search for a call QRZ knows and one it does not, and the log view's QRZ card with "Get from
// QRZ" of a 600-record logbook and "Send missing".
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { startServicesFake, type ServicesFake } from "./servicesFake";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";
import { shellCall } from "./shell";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
let qrz: ServicesFake;

beforeAll(async () => {
  mkdirSync(resultsDir, { recursive: true });
  qrz = await startServicesFake({ records: 600 });
});
afterAll(async () => qrz?.close());

const shared = sharedProgramAndBrowser(() => ({
  home: temporaryHome({
    ...TEST_SETTINGS,
    station: { call: "G4XYZ", grid: "IO91" },
    services: { qrz_user: "G4ABC", qrz_pass: "secret", qrz_key: "GOODKEY", wyrlog_lookup: false, psk_on: false },
  }),
  env: {
    SSL_CERT_FILE: qrz.caFile,
    WYR_SERVICE_ENDPOINTS: `qrz_logbook=https://127.0.0.1:${qrz.port},qrz_xml=https://127.0.0.1:${qrz.port},internet_check=https://127.0.0.1:9`,
  },
}));

const view = (page: Page, label: string) => page.locator(".rail .rail-item", { hasText: new RegExp(`^${label}$`) }).click();
const dialog = (page: Page) => page.locator('[role="dialog"][aria-label="Settings"]');

describe("the QRZ services", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openProgramPage(shared.browser, shared.program, { width: 1400, height: 900 });
  });

  it("test the QRZ login and key in the settings, and show a failure until the login changes", async () => {
    await page.locator(".top-strip .station").click();
    await dialog(page).locator(".settings-sections button", { hasText: "Online services" }).click();
    const xmlTest = dialog(page).locator('.service-test[data-service="qrzxml"] button');
    await xmlTest.click();
    await expect.poll(() => xmlTest.textContent(), { timeout: 10_000 }).toBe("Connected");
    const keyTest = dialog(page).locator('.service-test[data-service="qrz"] button');
    await keyTest.click();
    await expect.poll(() => keyTest.textContent(), { timeout: 10_000 }).toBe("Connected");
    expect(await dialog(page).locator('.service-test[data-service="qrz"] small').textContent()).toBe("Works: 600 contacts in your QRZ logbook");

    await dialog(page).getByLabel("QRZ password").fill("wrong");
    expect(await xmlTest.textContent()).toBe("Test");
    await xmlTest.click();
    await expect.poll(() => xmlTest.textContent(), { timeout: 10_000 }).toBe("Failed, retest");
    expect(await dialog(page).locator('.service-test[data-service="qrzxml"] small').textContent()).toBe(
      "QRZ login failed: QRZ says: Username/password incorrect",
    );
    await page.screenshot({ path: `${resultsDir}qrz-settings.png` });
    await dialog(page).getByLabel("QRZ password").fill("secret");
    await dialog(page).getByRole("button", { name: "Close" }).click();
  });

  it("gets the 600-record logbook into the log once, and sends only what QRZ lacks", async () => {
    await view(page, "Log");
    const card = page.locator(".qrz-card");
    await expect.poll(() => card.locator("b").textContent(), { timeout: 10_000 }).toBe("600");
    await page.getByRole("button", { name: "Get from QRZ" }).click();
    const toast = page.locator(".toast", { hasText: "Got 600 contacts from QRZ" });
    await toast.waitFor({ timeout: 60_000 });
    expect(await toast.textContent()).toContain("Got 600 contacts from QRZ: 600 added, 0 already in the WYR Log. WYR Log now holds 600. (600 contacts in 3 pages (QRZ says 600))");
    await expect.poll(() => card.getAttribute("data-tone")).toBe("ok");
    await page.screenshot({ path: `${resultsDir}qrz-log-card.png` });

    await page.getByRole("button", { name: "Get from QRZ" }).click();
    await page.locator(".toast", { hasText: "600 already in the WYR Log" }).waitFor({ timeout: 60_000 });

    const added = await shellCall(page, shared.program.token, "qso_add", {
      qso: { id: 0, call: "JA1NEW", grid: "PM95", band: "20m", mode: "FT8", freq_hz: 14074000, time_ms: Date.UTC(2024, 5, 1, 9), rst_sent: "-10", rst_rcvd: "-12", comment: "", my_call: "G4XYZ", my_grid: "IO91" },
    });
    expect(added.ok).not.toBeNull();
    await card.getByRole("button", { name: "Send missing" }).click();
    await page.locator(".toast", { hasText: "Sent 1 contact to QRZ." }).waitFor({ timeout: 60_000 });
    expect(qrz.inserted).toHaveLength(1);
    expect(qrz.inserted[0]).toContain("<call:6>JA1NEW");
    expect(qrz.inserted[0]).toContain("<band:3>20M");
  });

  it("looks up a call QRZ knows, with its contacts in the log, and says so for one it does not", async () => {
    await view(page, "Call search");
    const input = page.getByLabel("Callsign");
    await input.fill("k0qaa");
    await input.press("Enter");
    await page.locator(".cs-verdict").waitFor({ timeout: 10_000 });
    expect(await page.locator(".cs-note").textContent()).toContain("Not found on the lookup services that are switched on.");
    expect(await page.locator(".cs-section", { hasText: "In your log" }).textContent()).toContain("Worked 1 time.");

    await input.fill("g4abc");
    await input.press("Enter");
    await expect.poll(() => page.locator(".cs-card h3").textContent(), { timeout: 10_000 }).toBe("G4ABC");
    const card = await page.locator(".cs-card").textContent();
    expect(card).toContain("Ann O'Brien");
    expect(card).toContain("From QRZ.com");
    expect(await page.locator(".cs-photo").getAttribute("src")).toBe(`https://127.0.0.1:${qrz.port}/photo.svg`);
    expect(await page.locator(".cs-verdict").textContent()).toContain("Would I want to work them? ");
    await page.screenshot({ path: `${resultsDir}qrz-call-search.png`, fullPage: true });
    expect(qrz.logins).toBe(3);

    // The operating screen's lookup card follows the selected station, from the same answers.
    await page.getByRole("button", { name: "Select on the operating screen" }).click();
    const lookupCard = page.locator(".transmit-column .lookup-card");
    await expect.poll(() => lookupCard.textContent(), { timeout: 10_000 }).toContain("Ann O'Brien");
    expect(await lookupCard.locator("h4").textContent()).toBe("QRZ.com");
    await page.screenshot({ path: `${resultsDir}qrz-lookup-card.png` });
    expect(qrz.logins).toBe(3);
  });
});

describe("the maps", () => {
  it("draws the live map flat with the country outlines and the session map as a globe", async () => {
    const page = await openProgramPage(shared.browser, shared.program, { width: 1400, height: 800 });
    await view(page, "Maps");
    const live = page.locator('.map-pane[data-kind="live"]');
    const session = page.locator('.map-pane[data-kind="session"]');
    await live.locator(".map-flat").waitFor({ timeout: 10_000 });
    await expect.poll(() => live.locator(".leaflet-land-pane path, .leaflet-pane path").count(), { timeout: 20_000 }).toBeGreaterThan(100);
    expect(await live.locator(".map-me").count()).toBe(1);
    await session.locator(".map-globe canvas").waitFor();
    expect(await session.getAttribute("data-shape")).toBe("globe");
    await page.waitForTimeout(1500);
    await page.screenshot({ path: `${resultsDir}maps.png` });
    await live.getByRole("button", { name: "Reports" }).click();
    expect(await live.textContent()).toContain("Heard you · 0 stations");
    await page.close();
  });
});
