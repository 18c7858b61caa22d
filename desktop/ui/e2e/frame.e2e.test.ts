import { mkdirSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { colourCount } from "./pixels";
import { pageAddress, shellCall, watchBridge } from "./shell";

const RAIL = [
  "Operate", "Call Roster", "Call search", "Health check", "Maps", "DX Cluster", "Propagation",
  "Remote screen", "WYR Remote", "WYR-Link", "Frequencies", "Log", "Contest", "Awards", "Statistics",
];
const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

const shared = sharedProgramAndBrowser();

async function openMain(): Promise<Page> {
  const page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return page;
}

describe("the frame", () => {
  it("renders every rail entry, and its screenshot is not blank", async () => {
    const page = await openMain();
    const labels = await page.locator(".rail .rail-item[data-view]").allTextContents();
    expect(labels).toEqual(RAIL);
    for (const label of RAIL.slice(1)) {
      await page.locator(".rail .rail-item", { hasText: new RegExp(`^${label}$`) }).click();
      await expect.poll(() => page.locator(".view-head h2").textContent()).toBe(label);
    }
    await page.locator(".view-head button", { hasText: "Close" }).click();
    await expect.poll(() => page.locator('[data-testid="view"]').getAttribute("data-view")).toBe("operate");

    mkdirSync(resultsDir, { recursive: true });
    const png = await page.screenshot({ fullPage: true });
    writeFileSync(`${resultsDir}frame.png`, png);
    expect(png.length).toBeGreaterThan(20_000);
    expect(await colourCount(page, png)).toBeGreaterThan(50);
    await page.close();
  });

  it("calls a dozen commands through the bridge, shows a refusal's sentence, and gets pushed events", async () => {
    const page = await shared.browser.context.newPage();
    const frames = watchBridge(page);
    await page.goto(pageAddress(shared.program.address));
    await page.locator(".rail").waitFor({ timeout: 20_000 });
    await page.locator(".rail .rail-item", { hasText: "Health check" }).click();
    await expect.poll(() => page.locator(".health-list li", { hasText: /^CPU / }).textContent()).toMatch(/^CPU \d+% of the whole PC$/);
    await expect.poll(() => new Set(frames.sent).size, { timeout: 10_000 }).toBeGreaterThanOrEqual(12);
    for (const cmd of ["load_settings", "app_info", "ui_alive", "frontend_ready", "sys_stats"]) {
      // Answers arrive in their own time on a loaded machine; wait for each.
      await expect.poll(() => frames.answered.has(cmd), { message: cmd, timeout: 10_000 }).toBe(true);
    }
    expect(frames.answered.get("ui_alive")![0]).toBe(0);
    expect(frames.answered.get("sys_stats")![0]).toMatchObject({ mem_total: expect.any(Number) });
    // A fresh home has no linked decoder, so the support desk refuses before any request.
    expect(await shellCall(page, shared.program.token, "support_list", {})).toMatchObject({
      err: "Pair a phone first so we know who you are.",
    });

    // A pop-out's hello travels as a pushed event, and the main page answers with its state.
    expect(await shellCall(page, shared.program.token, "mirror_send", { message: { t: "hello", from: "e2e" } })).toEqual({ ok: null });
    await expect.poll(() => frames.events.filter((e) => e === "qv-mirror").length).toBeGreaterThanOrEqual(2);
    expect(frames.sent).toContain("mirror_send");
    await page.close();
  });

  it("mirrors a change of the main page into a pop-out, and the pop-out's back", async () => {
    const main = await openMain();
    const pop = await shared.browser.context.newPage();
    await pop.goto(pageAddress(shared.program.address, "?popout=roster"));
    const popBand = pop.locator('[data-testid="popout-band"]');
    await expect.poll(() => popBand.textContent(), { timeout: 20_000 }).toBe("20m · FT8");
    expect(await pop.locator(".rail").count()).toBe(0);

    await main.locator(".top-strip .tile", { hasText: "FT4" }).click();
    await expect.poll(() => popBand.textContent()).toBe("20m · FT4");

    await pop.locator(".popout-head button", { hasText: "FT8" }).click();
    await expect.poll(() => main.locator(".top-strip .tile", { hasText: "FT8" }).getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => popBand.textContent()).toBe("20m · FT8");
    await pop.close();
    await main.close();
  });
});
