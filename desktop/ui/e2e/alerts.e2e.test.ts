import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const shared = sharedProgramAndBrowser();

async function openMain(): Promise<Page> {
  const page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return page;
}

const dialog = (page: Page) => page.locator('[role="dialog"][aria-label="Settings"]');

describe("the Alerts settings page", () => {
  it("lists the speech voices, keeps the wanted calls typed and plays a test alert", async () => {
    const page = await openMain();
    await page.locator(".top-strip .station").click();
    await dialog(page).locator(".settings-sections button", { hasText: "Alerts" }).click();
    const voice = dialog(page).getByLabel("Voice");
    await expect.poll(() => voice.locator("option", { hasText: "English (America)" }).count(), { timeout: 10_000 }).toBe(1);
    await page.screenshot({ path: "test-results/alerts-settings.png" });

    const wanted = dialog(page).getByLabel("Wanted calls");
    await wanted.fill("vk9*, 3y0j k1abc");
    expect(await wanted.inputValue()).toBe("VK9*, 3Y0J K1ABC");

    // The first event's Test: its chime through the test audio server, and its notice.
    await dialog(page).getByRole("button", { name: "Test" }).first().click();
    await expect.poll(() => page.locator(".notice").textContent(), { timeout: 10_000 }).toContain("Someone is calling you (test)");
    await page.waitForTimeout(1500);
    expect(await dialog(page).getByText(/^Could not play/).count()).toBe(0);
    await page.close();
  });
});
