// The Maps screen on the running program: stations heard in a replayed slot, a cluster node's
// spots at the middle of their countries, PSK Reporter's reports from the services fake, the band
// conditions and the session globe.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ScriptedNode } from "./clusterNode";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";
import { startServicesFake, type PskReportRow, type ServicesFake } from "./servicesFake";
import { pageAddress } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

// Who heard K1ABC, as PSK Reporter would answer.
const REPORTS: PskReportRow[] = [
  { receiver: "G0ABC", locator: "IO91wm", freqHz: 14_074_120, ageS: 600, mode: "FT8", snr: -5 },
  // The same receiver on the same band again is no second point; on another band it is.
  { receiver: "G0ABC", locator: "IO91wm", freqHz: 14_075_000, ageS: 700, mode: "FT8", snr: -7 },
  { receiver: "G0ABC", locator: "IO91wm", freqHz: 7_074_500, ageS: 900, mode: "FT8", snr: -14 },
  { receiver: "DL1XYZ", locator: "JO62qm", freqHz: 14_074_300, ageS: 1200, mode: "FT8", snr: -21 },
  // Heard, but a locator that places it nowhere.
  { receiver: "JA1ABC", locator: "PM9", freqHz: 14_074_600, ageS: 300, mode: "FT8" },
  // No receiver: left out.
  { locator: "FN31", freqHz: 14_074_000, ageS: 60, mode: "FT8", snr: 0 },
  // Five hours old: only in the wider windows.
  { receiver: "VK2ABC", locator: "QF56", freqHz: 14_074_800, ageS: 5 * 3600, mode: "FT8" },
];

let node: ScriptedNode;
let services: ServicesFake;
let address: string;
let folder = "";
let page: Page;

const shared = sharedProgramAndBrowser(async () => {
  node = new ScriptedNode();
  address = `127.0.0.1:${await node.listen()}`;
  services = await startServicesFake({ pskReports: REPORTS });
  folder = mkdtempSync(join(tmpdir(), "wyr-e2e-maps-"));
  copyFileSync(join(recordings, "test_01.wav"), join(folder, "231114_221300.wav"));
  return {
    home: temporaryHome({
      ...TEST_SETTINGS,
      station: { call: "K1ABC", grid: "FN42" },
      audio: { auto_start: false, replay_folder: folder, replay_speed: 4 },
      decoder: { cpu_mode: "full" },
      services: { cluster_hosts: [address], psk_on: true },
    }),
    env: {
      SSL_CERT_FILE: services.caFile,
      WYR_SERVICE_ENDPOINTS: `psk_reporter=https://127.0.0.1:${services.port},internet_check=https://127.0.0.1:9`,
    },
  };
});
beforeAll(async () => {
  page = await openProgramPage(shared.browser, shared.program, { width: 1600, height: 950 });
});
afterAll(async () => {
  node?.close();
  await services?.close();
  rmSync(folder, { recursive: true, force: true });
});

const live = () => page.locator('.map-pane[data-kind="live"]');
const legend = () => page.locator("#legend-live");
const fills = () => live().locator("path.map-contact").evaluateAll((all) => all.map((p) => p.getAttribute("fill")).sort());
const placed = async () => (await legend().locator(".map-swatch b").allTextContents()).reduce((sum, n) => sum + Number(n), 0);

describe("the Maps screen", () => {
  it("places the stations of a replayed slot on the live map", async () => {
    await page.locator(".source-select").selectOption("replay");
    await page.locator(".rx-button").click();
    await page.locator(".rail-item", { hasText: "Maps" }).click();
    await live().waitFor();
    // The recording is old: only the age limit "All" keeps its stations.
    await legend().getByRole("button", { name: "All", exact: true }).click();
    await expect.poll(placed, { timeout: 120_000 }).toBeGreaterThan(5);
    await expect.poll(() => live().locator(".leaflet-interactive").count()).toBeGreaterThan(10);
    expect(await page.locator("#bands-live h4").textContent()).toBe("Band conditions");
    expect(await page.locator("#bands-live .map-band").count()).toBe(11);
    await page.screenshot({ path: `${resultsDir}maps-heard.png` });
  }, 180_000);

  it("places the cluster's spots at their countries' middles", async () => {
    await legend().getByRole("button", { name: "Spots" }).click();
    expect(await legend().textContent()).toContain("Not connected to a cluster. Connect one on the Spots screen.");
    await page.locator(".rail-item", { hasText: "DX Cluster" }).click();
    await page.getByRole("button", { name: "All clusters" }).click();
    await page.locator(".cluster-list-row", { hasText: address }).locator(".cluster-chip").click();
    await expect.poll(() => page.locator(".cluster-table tbody tr").count(), { timeout: 15_000 }).toBe(2);
    await page.locator(".rail-item", { hasText: "Maps" }).click();
    await legend().getByRole("button", { name: "Spots" }).click();
    await expect.poll(() => legend().locator("div", { hasText: /^DX cluster · \d+ on the map$/ }).first().textContent()).toBe("DX cluster · 2 on the map");
    // The own point and the two spots.
    await expect.poll(() => live().locator(".leaflet-interactive").count()).toBe(3);
    await page.screenshot({ path: `${resultsDir}maps-spots.png` });
  });

  it("places the receivers that reported the own call, asking again for a wider window", async () => {
    await legend().getByRole("button", { name: "Reports" }).click();
    const heardYou = () => legend().locator("div", { hasText: /^Heard you · \d+ stations$/ }).first().textContent();
    await expect.poll(heardYou, { timeout: 15_000 }).toBe("Heard you · 3 stations");
    expect(services.pskQueries).toEqual(["K1ABC -3600"]);
    // The own point and one per receiver and band: G0ABC on 20m and 40m, DL1XYZ.
    await expect.poll(() => live().locator(".leaflet-interactive").count()).toBe(4);
    expect(await live().locator('path[stroke-dasharray="4 4"]').count()).toBe(3);
    expect(await fills()).toEqual(["#2dd4bf", "#3ddc84", "#f5c542"]);
    expect(await legend().textContent()).toMatch(/Updated \d/);
    // Out to where the receivers are (G0ABC's two bands sit on one spot).
    await live().locator(".leaflet-control-zoom-out").click();
    await live().locator(".leaflet-control-zoom-out").click();
    await live().locator('path.map-contact[fill="#f5c542"]').hover();
    await expect.poll(() => live().locator(".leaflet-tooltip").textContent()).toBe("DL1XYZ heard you · 20m FT8 · -21 dB · 20 min ago");
    await page.screenshot({ path: `${resultsDir}maps-reports.png` });

    await legend().getByRole("button", { name: "24 h" }).click();
    await expect.poll(heardYou, { timeout: 15_000 }).toBe("Heard you · 4 stations");
    expect(services.pskQueries).toEqual(["K1ABC -3600", "K1ABC -86400"]);
    await expect.poll(() => live().locator(".leaflet-interactive").count()).toBe(5);
    expect(await fills()).toEqual(["#2dd4bf", "#3ddc84", "#7a8aa8", "#f5c542"]);
    // The day's answer holds the hour's reports: the narrower window asks nobody.
    await legend().getByRole("button", { name: "1 h" }).click();
    await expect.poll(heardYou).toBe("Heard you · 3 stations");
    expect(services.pskQueries).toHaveLength(2);
  });

  it("shows the session map as a globe that pops out alone", async () => {
    const session = page.locator('.map-pane[data-kind="session"]');
    expect(await session.getAttribute("data-shape")).toBe("globe");
    await session.getByRole("button", { name: "Expand this map" }).click();
    await expect.poll(() => live().count()).toBe(0);
    await page.screenshot({ path: `${resultsDir}maps-session-globe.png` });
    await session.getByRole("button", { name: "Back to both maps" }).click();
    await expect.poll(() => live().count()).toBe(1);

    // The live map's window holds the live pane alone, without the buttons of the main window.
    const pop = await shared.browser.context.newPage();
    await pop.setViewportSize({ width: 1100, height: 700 });
    await pop.goto(pageAddress(shared.program.address, "?popout=map"), { waitUntil: "domcontentloaded" });
    await pop.locator('.map-pane[data-kind="live"]').waitFor({ timeout: 20_000 });
    expect(await pop.locator('.map-pane[data-kind="session"]').count()).toBe(0);
    expect(await pop.locator(".map-pane-buttons").count()).toBe(0);
    await pop.screenshot({ path: `${resultsDir}maps-popout.png` });
    await pop.close();
  }, 90_000);

  it("lists the integrations behind the strip's Services pill", async () => {
    const pill = page.getByTestId("services-pill");
    // Nothing answers the connectivity check here: the internet row is the one problem.
    await expect.poll(() => pill.textContent(), { timeout: 20_000 }).toBe("Services · 1 problem");
    await pill.click();
    const list = page.getByRole("dialog", { name: "Integration health" });
    const rows = await list.locator("li b").allTextContents();
    // The cluster's rows, one per node, stand between eQSL and PSK Reporter.
    expect([...rows.slice(0, 6), ...rows.slice(-2)]).toEqual(["Internet", "QRZ lookup", "QRZ Logbook", "QSL Master", "LoTW", "eQSL", "PSK Reporter", "Solar data"]);
    expect(await list.locator('li[data-tone="bad"] b').allTextContents()).toEqual(["Internet"]);
    await page.screenshot({ path: `${resultsDir}maps-services-pill.png` });
    await list.getByRole("button", { name: "Open the health check" }).click();
    await expect.poll(() => page.getByTestId("view").getAttribute("data-view")).toBe("health");
  });
});
