import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, removeHome, startProgram, type Browser, type Program } from "./program";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
let browser: Browser;
const homes: string[] = [];

beforeAll(async () => {
  browser = await openBrowser();
  mkdirSync(resultsDir, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  for (const home of homes) removeHome(home);
});

async function started(): Promise<Program> {
  const program = await startProgram();
  homes.push(program.home);
  return program;
}

/** A page of the address, counting the bridge connections it tries. */
async function openCounting(address: string): Promise<{ page: Page; tries: () => number }> {
  const page = await browser.context.newPage();
  let tries = 0;
  page.on("websocket", (ws) => void (ws.url().includes("/bridge") && tries++));
  await page.goto(address);
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return { page, tries: () => tries };
}

const panel = (page: Page) => page.locator('[role="alertdialog"][aria-label="Not connected"]');

describe("a page without its program", () => {
  it("says that a token the program refused is not this start's, and stops trying", async () => {
    const program = await started();
    const { page, tries } = await openCounting(`${program.address.origin}/#token=${"0".repeat(64)}`);
    await expect.poll(() => panel(page).getAttribute("data-reason"), { timeout: 15_000 }).toBe("refused");
    expect(await panel(page).textContent()).toContain("the line with #token=");
    await page.screenshot({ path: `${resultsDir}not-connected.png` });
    const seen = tries();
    await page.waitForTimeout(4000);
    expect(tries()).toBe(seen);
    await page.close();
    await program.stop();
  });

  it("says that the program ended, and what to do", async () => {
    const program = await started();
    const { page } = await openCounting(program.address.href);
    await page.waitForTimeout(1000);
    expect(await panel(page).count()).toBe(0);
    await program.stop();
    await expect.poll(() => panel(page).getAttribute("data-reason"), { timeout: 15_000 }).toBe("ended");
    expect(await panel(page).textContent()).toContain("Start the program again");
    await page.close();
  });

  it("marks the demonstration plainly and says how to reach the program", async () => {
    const program = await started();
    const { page, tries } = await openCounting(`${program.address.origin}/`);
    const banner = page.getByTestId("demo-banner");
    expect(await banner.textContent()).toContain("not connected to WYR Decoder");
    expect(await banner.textContent()).toContain("#token=");
    expect(await panel(page).count()).toBe(0);
    expect(tries()).toBe(0);
    await page.screenshot({ path: `${resultsDir}demo.png` });
    await page.close();
    await program.stop();
  });
});
