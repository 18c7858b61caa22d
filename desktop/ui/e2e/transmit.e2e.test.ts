// The transmit panel and the Radio & PTT page in the program's own page: idle, armed for CQ
// (the back end answers what it can of transmitting), and the rig page with its kinds.
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

const shared = sharedProgramAndBrowser(() => ({
  home: temporaryHome({ ...TEST_SETTINGS, station: { call: "W9XYZ", grid: "EN37" }, radio: { ptt: "vox" } }),
}));

async function openMain(): Promise<Page> {
  const page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1600, height: 950 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return page;
}

async function shot(page: Page, name: string) {
  mkdirSync(resultsDir, { recursive: true });
  await page.screenshot({ path: `${resultsDir}${name}.png` });
}

describe("the transmit panel", () => {
  it("calls CQ from the QSO strip, shows the message due and halts", async () => {
    const page = await openMain();
    const strip = page.getByTestId("qso-strip");
    await expect.poll(() => strip.locator(".phase").textContent()).toBe("Idle");
    expect(await page.getByTestId("qso-panel").locator(".message-list li").nth(5).textContent()).toContain("CQ W9XYZ EN37");
    await shot(page, "transmit-idle");

    await strip.getByRole("button", { name: "CQ" }).click();
    await expect.poll(() => strip.locator(".phase").textContent()).toBe("Calling CQ");
    // A click just before a slot boundary goes on the air within the second, before a poll on a
    // busy machine may see the armed state.
    await expect.poll(() => page.locator(".top-strip .arm").textContent()).toMatch(/^(TX armed|On air)$/);
    // Whether or not this build transmits, the request is answered: queued, or refused in words.
    await expect.poll(async () => (await strip.getByTestId("tx-line").textContent()) ?? "").toMatch(/CQ W9XYZ EN37|listening/);
    await expect.poll(() => page.getByTestId("sequence-panel").locator(".seq-line .text").allTextContents()).toContain("Calling CQ");
    await shot(page, "transmit-armed");

    await strip.getByRole("button", { name: "Halt" }).click();
    await expect.poll(() => strip.locator(".phase").textContent()).toBe("Idle");
    // The button says "On air" until the transmitter has reported the halt.
    await expect.poll(() => page.locator(".top-strip .arm").textContent()).toBe("Enable TX");
    await page.close();
  });

  it("shows the Radio & PTT page with the fields of the rig kind chosen", async () => {
    const page = await openMain();
    await page.locator(".top-strip .station").click();
    const dialog = page.locator('[role="dialog"][aria-label="Settings"]');
    await dialog.locator(".settings-sections button", { hasText: "Radio & PTT" }).click();
    await dialog.getByLabel("Connection").selectOption("rigctld");
    await expect.poll(() => dialog.getByLabel("rigctld port").inputValue()).toBe("4532");
    await dialog.getByLabel("Connection").selectOption("icom");
    await expect.poll(() => dialog.getByLabel("Speed (baud)").inputValue()).toBe("19200");
    expect(await dialog.getByLabel("Radio model").inputValue()).toBe("94");
    expect(await dialog.locator(".settings-status").textContent()).toMatch(/^not connected/);
    await shot(page, "radio-settings");
    await page.keyboard.press("Escape");

    await page.locator(".rail").getByRole("button", { name: "Frequencies" }).click();
    await page.locator(".freqs-table").waitFor();
    const cell = page.locator(".freqs-table tr", { hasText: "40m" }).locator("input").nth(1);
    await cell.fill("7047,5");
    await cell.press("Enter");
    await expect.poll(() => page.locator(".freqs-actions span").textContent()).toBe("1 unsaved change");
    await shot(page, "frequencies");
    await page.close();
  });
});
