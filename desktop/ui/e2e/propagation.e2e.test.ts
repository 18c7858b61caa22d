// The propagation view runs a prediction with the program's own engine and draws the heat map.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { TEST_SETTINGS, temporaryHome } from "./program";
import { pageAddress } from "./shell";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

const shared = sharedProgramAndBrowser(() => ({
  home: temporaryHome({ ...TEST_SETTINGS, station: { call: "G4XYZ", grid: "IO91" }, band: { name: "20m", dial_khz: 14074 } }),
}));

describe("the propagation view", () => {
  it("predicts with wyr-muf and shows the heat map with its markers and legend", async () => {
    const page = await shared.browser.context.newPage();
    await page.setViewportSize({ width: 1400, height: 860 });
    await page.goto(pageAddress(shared.program.address));
    await page.locator(".rail").waitFor({ timeout: 20_000 });
    await page.locator(".rail .rail-item", { hasText: /^Propagation$/ }).click();
    await page.getByLabel("Hour UTC").fill("14");
    await page.getByRole("button", { name: "Generate map" }).click();
    await page.locator(".prop-info").waitFor({ timeout: 30_000 });
    expect(await page.locator(".prop-info").textContent()).toBe("3,600 points · 20m · 14:00 UTC");
    expect(await page.locator(".prop-engine").textContent()).toContain("wyr-muf, the program's own MINIMUF-style engine with its own coefficients (not VOACAP)");
    await expect.poll(() => page.locator("path.leaflet-interactive, .leaflet-overlay-pane path").count()).toBeGreaterThan(3600);
    await page.locator(".prop-own").hover();
    await page.locator(".leaflet-tooltip", { hasText: /^G4XYZ$/ }).waitFor({ timeout: 5_000 });
    // The overlay holds both open and closed parts of the world.
    const colours = await page.evaluate(async () => {
      const img = document.querySelector<HTMLImageElement>("img.prop-overlay")!;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d")!;
      context.drawImage(img, 0, 0);
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const seen = new Set<number>();
      for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      return { width: canvas.width, height: canvas.height, distinct: seen.size };
    });
    expect(colours).toMatchObject({ width: 240, height: 120 });
    expect(colours.distinct).toBeGreaterThan(20);
    mkdirSync(resultsDir, { recursive: true });
    writeFileSync(join(resultsDir, "propagation.png"), await page.screenshot());
    const log = readFileSync(join(shared.program.home, ".local/share/com.quorvane.wyrdecoder/propagation.log"), "utf8");
    expect(log).toContain("hour=14 ssn=100 grid=None");
    expect(log).toContain("sidecar finished: ok");
    await page.close();
  });

  it("takes the grid size and the engine program from Settings > Propagation", async () => {
    const page = await openProgramPage(shared.browser, shared.program, { width: 1400, height: 860 });
    await page.locator(".rail .rail-item", { hasText: /^Propagation$/ }).click();
    await page.getByRole("button", { name: "Engine settings…" }).click();
    const section = page.locator('[role="dialog"][aria-label="Settings"] .settings-panel[data-section="propagation"]');
    await section.getByLabel("Grid size").selectOption({ label: "Coarse (30 × 30)" });
    await section.getByLabel("Engine program").fill("voacapl");
    await section.getByText("Give the engine by its full path").waitFor();
    mkdirSync(resultsDir, { recursive: true });
    writeFileSync(join(resultsDir, "propagation-settings.png"), await page.screenshot());
    await section.getByLabel("Engine program").fill("");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Generate map" }).click();
    await expect.poll(() => page.locator(".prop-info").textContent(), { timeout: 30_000 }).toMatch(/^900 points · 20m · /);
    const log = readFileSync(join(shared.program.home, ".local/share/com.quorvane.wyrdecoder/propagation.log"), "utf8");
    expect(log).toContain("grid=Some(30)");

    // A program that is not there is named in the error, and no engine of ours runs instead.
    await page.getByRole("button", { name: "Engine settings…" }).click();
    await section.getByLabel("Engine program").fill("/nonexistent/voacapl");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Generate map" }).click();
    await expect
      .poll(() => page.locator(".prop-error").textContent(), { timeout: 30_000 })
      .toContain("the engine named in Settings > Propagation, /nonexistent/voacapl, is not an executable file");
    await page.close();
  });
});
