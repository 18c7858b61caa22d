// The Maps screen on the running program: stations heard in a replayed slot, a cluster node's
// spots at the middle of their countries, the band conditions and the session globe.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ScriptedNode } from "./clusterNode";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

let node: ScriptedNode;
let address: string;
let folder = "";
let page: Page;

const shared = sharedProgramAndBrowser(async () => {
  node = new ScriptedNode();
  address = `127.0.0.1:${await node.listen()}`;
  folder = mkdtempSync(join(tmpdir(), "wyr-e2e-maps-"));
  copyFileSync(join(recordings, "test_01.wav"), join(folder, "231114_221300.wav"));
  return {
    home: temporaryHome({
      ...TEST_SETTINGS,
      station: { call: "K1ABC", grid: "FN42" },
      audio: { auto_start: false, replay_folder: folder, replay_speed: 4 },
      decoder: { cpu_mode: "full" },
      services: { cluster_hosts: [address], psk_on: false },
    }),
  };
});
beforeAll(async () => {
  page = await openProgramPage(shared.browser, shared.program, { width: 1600, height: 950 });
});
afterAll(() => {
  node?.close();
  rmSync(folder, { recursive: true, force: true });
});

const live = () => page.locator('.map-pane[data-kind="live"]');
const legend = () => page.locator("#legend-live");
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
