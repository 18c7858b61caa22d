import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, removeHome, startProgram, type Browser, type Program } from "./program";
import { pageAddress, shellCall, watchBridge, type Frames } from "./shell";

let browser: Browser;
const homes: string[] = [];

beforeAll(async () => {
  browser = await openBrowser();
});

afterAll(async () => {
  await browser?.close();
  for (const home of homes) removeHome(home);
});

async function open(program: Program): Promise<{ page: Page; frames: Frames }> {
  const page = await browser.context.newPage();
  const frames = watchBridge(page);
  await page.goto(pageAddress(program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return { page, frames };
}

const pressed = (page: Page, label: string) =>
  page.locator(".theme-switch button", { hasText: label }).getAttribute("aria-pressed");

async function changeTheme(program: Program) {
  const { page, frames } = await open(program);
  expect(await pressed(page, "Dark")).toBe("true");
  await page.locator(".theme-switch button", { hasText: "Light" }).click();
  // The theme's save reached the program, and every save sent (the new installation id's may
  // join the theme's) is answered without error.
  const savedTheme = async () => {
    const { ok } = await shellCall(page, program.token, "load_settings");
    return typeof ok === "string" ? (JSON.parse(ok) as { display?: { theme?: string } }).display?.theme : undefined;
  };
  await expect.poll(savedTheme, { timeout: 5000 }).toBe("light");
  const saves = frames.sent.filter((c) => c === "save_settings").length;
  await expect.poll(() => frames.answered.get("save_settings")?.length, { timeout: 5000 }).toBe(saves);
  expect(frames.answered.get("save_settings")).toEqual(new Array(saves).fill(null));
  await page.close();
}

describe("across program starts", () => {
  it("keeps a setting changed in the page", async () => {
    const first = await startProgram();
    homes.push(first.home);
    try {
      await changeTheme(first);
    } finally {
      await first.stop();
    }

    const second = await startProgram({ port: first.port, home: first.home });
    try {
      const { page: again } = await open(second);
      await expect.poll(() => pressed(again, "Light")).toBe("true");
      expect(await again.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
      await again.close();
    } finally {
      await second.stop();
    }
  });

  it("asks before closing: No keeps the program, Yes ends it with status 0", async () => {
    const program = await startProgram();
    homes.push(program.home);
    try {
      const { page, frames } = await open(program);
      await expect.poll(() => frames.answered.has("frontend_ready")).toBe(true);
      const dialog = page.getByRole("dialog", { name: "Close — Are you sure?" });

      expect(await shellCall(page, program.token, "window_request_close", { label: "main" })).toEqual({ ok: null });
      await dialog.waitFor({ timeout: 5000 });
      expect(frames.events).toContain("close-requested");
      await dialog.getByRole("button", { name: "No" }).click();
      await dialog.waitFor({ state: "detached" });
      await expect.poll(() => frames.sent.filter((c) => c === "close_dialog_state").length).toBe(2);

      await page.waitForTimeout(400);
      await shellCall(page, program.token, "window_request_close", { label: "main" });
      await dialog.waitFor({ timeout: 5000 });
      await dialog.getByRole("button", { name: "Yes" }).click();
      const code = await Promise.race([program.exited, new Promise((done) => setTimeout(() => done("still running"), 5000))]);
      expect(code).toBe(0);
      expect(frames.sent).toContain("quit_app");
    } finally {
      await program.stop();
    }
  });

  it("has a page that stopped its heartbeat reloaded by the watchdog, which counts it", async () => {
    const program = await startProgram({ env: { WYR_WATCHDOG_SILENCE_MS: "3000", WYR_WATCHDOG_CHECK_MS: "300" } });
    homes.push(program.home);
    try {
      const page = await browser.context.newPage();
      const frames = watchBridge(page);
      await page.clock.install();
      await page.goto(pageAddress(program.address));
      await page.locator(".rail").waitFor({ timeout: 20_000 });
      await expect.poll(() => frames.answered.has("ui_alive")).toBe(true);

      // The page's timers stand still: no more heartbeats, as with a hung page.
      const reloaded = page.waitForEvent("load", { timeout: 20_000 });
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      await reloaded;
      await page.clock.resume();
      await page.locator(".rail").waitFor({ timeout: 20_000 });
      await page
        .locator(".toast", { hasText: "The screen stopped responding earlier and was restarted." })
        .waitFor({ timeout: 10_000 });
      expect(await shellCall(page, program.token, "ui_alive")).toEqual({ ok: 1 });
      await page.close();
    } finally {
      await program.stop();
    }
  });
});
