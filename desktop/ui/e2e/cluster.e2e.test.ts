import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ScriptedNode } from "./clusterNode";
import { temporaryHome, TEST_SETTINGS } from "./program";
import type { ChildProcess } from "node:child_process";
import { rigCommand, startRig } from "./rigctld";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";

let node: ScriptedNode;
let address: string;
let page: Page;
let rig: ChildProcess;
let rigPort: number;

const shared = sharedProgramAndBrowser(async () => {
  node = new ScriptedNode();
  address = `127.0.0.1:${await node.listen()}`;
  // hamlib's dummy rig behind a real rigctld, which a spot's click tunes.
  ({ rig, port: rigPort } = await startRig(7_074_000));
  return {
    home: temporaryHome({
      ...TEST_SETTINGS,
      station: { call: "K1ABC", grid: "FN42" },
      services: { cluster_hosts: [address] },
      radio: { connection: "rigctld", rigctld_port: rigPort, ptt: "cat", auto_connect: true },
    }),
  };
});
beforeAll(async () => {
  page = await openProgramPage(shared.browser, shared.program, { width: 1500, height: 900 });
});
afterAll(() => {
  node?.close();
  rig?.kill();
});

const rows = () => page.locator(".cluster-table tbody tr");
const toast = () => page.locator(".toast span").last().textContent();

describe("the DX Cluster screen", () => {
  it("connects a node from the list, shows its spots with need and age, filters them and posts a spot", async () => {
    await page.locator(".rail-item", { hasText: "DX Cluster" }).click();
    await expect.poll(() => page.locator(".cluster-table").count()).toBe(1);
    expect(await page.locator(".cluster-empty").textContent()).toBe("Connect a cluster above to see spots.");
    await page.getByRole("button", { name: "All clusters" }).click();
    await page.locator(".cluster-list-row", { hasText: address }).locator(".cluster-chip").click();

    await expect.poll(() => rows().count(), { timeout: 15_000 }).toBe(2);
    expect(node.lines[0]).toBe("K1ABC\r\n");
    const first = await rows().first().locator("td").allTextContents();
    expect(first).toEqual(["13:21", "7025.0", "DL1XYZ", "Germany", "NEW DXCC", "G4ABC-#", "CW 22 dB", "now"]);
    expect(await page.locator(".cluster-nodes .cluster-chip").getAttribute("title")).toBe(`${address} · connected`);

    await page.locator(".cluster-filter", { hasText: "Digital" }).click();
    expect(await rows().locator("td:nth-child(3)").allTextContents()).toEqual(["JA1ABC"]);
    await page.screenshot({ path: "test-results/cluster-screen.png" });

    // With the rig connected, a spot's click tunes the rig to it.
    await expect.poll(() => page.getByTestId("dial").textContent(), { timeout: 20_000 }).toBe("7.074.000");
    await rows().first().click();
    await expect.poll(toast).toBe("Rig set to 14074.0 kHz for JA1ABC");
    expect((await rigCommand(rigPort, "f")).trim()).toBe("14074000");
    await expect.poll(() => page.getByTestId("dial").textContent(), { timeout: 10_000 }).toBe("14.074.000");

    await page.getByLabel("Call", { exact: true }).fill("ja1abc");
    await page.getByLabel("kHz").fill("14074,5");
    await page.getByLabel("Comment").fill("up 2");
    await page.getByRole("button", { name: "Send spot" }).click();
    await expect.poll(toast).toBe("Spotted JA1ABC on 14074.5 kHz");
    await expect.poll(() => node.lines.includes("DX 14074.5 JA1ABC up 2\r\n")).toBe(true);
    expect(await page.getByLabel("Comment").inputValue()).toBe("");

    // The settings section shows each node's state.
    await page.locator(".top-strip .station").click();
    const dialog = page.locator('[role="dialog"][aria-label="Settings"]');
    await dialog.locator(".settings-sections button", { hasText: "DX cluster" }).click();
    await expect.poll(() => dialog.locator(".settings-status").textContent()).toBe(`${address}: connected`);
    expect(await dialog.locator(".settings-status").getAttribute("data-state")).toBe("ok");
    await page.screenshot({ path: "test-results/cluster-settings.png" });
    await dialog.getByRole("button", { name: "Close" }).click();

    // The chip of a connected node disconnects it.
    await page.locator(".cluster-nodes .cluster-chip").click();
    await expect.poll(() => page.locator(".cluster-none").textContent(), { timeout: 10_000 }).toBe("Not connected to any cluster. Open the list to choose.");
  });
});
