// The operating view on a laptop's 1280 x 800 window, with a busy slot decoded: the band activity
// shows every column up to Dist, and the QSO panel's Auto-sequence, Hold Tx and Log QSO are in
// view without scrolling.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import type { Locator } from "playwright-core";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
let folder = "";

const shared = sharedProgramAndBrowser(() => {
  folder = mkdtempSync(join(tmpdir(), "wyr-e2e-layout-"));
  copyFileSync(join(recordings, "test_01.wav"), join(folder, "231114_221315.wav"));
  const settings = {
    ...TEST_SETTINGS,
    station: { call: "G4XYZ", grid: "IO91" },
    audio: { auto_start: false, replay_folder: folder, replay_speed: 4 },
    decoder: { cpu_mode: "full" },
  };
  return { home: temporaryHome(settings) };
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

async function box(l: Locator) {
  const b = await l.boundingBox();
  if (!b) throw new Error("not shown");
  return b;
}

describe("the operating view at 1280 x 800", () => {
  it("fits the band activity's columns and the QSO panel's controls", async () => {
    const page = await shared.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(pageAddress(shared.program.address));
    await page.locator(".rail").waitFor({ timeout: 20_000 });
    await page.locator(".source-select").selectOption("replay");
    await page.locator(".rx-button").click();
    const activity = page.locator('[aria-label="Band Activity"]');
    // The line reads "Stopped" before the replay starts too, so the decodes are what is waited for.
    await expect.poll(() => activity.locator("tr.decode").count(), { timeout: 150_000 }).toBeGreaterThan(20);
    await page.locator(".status-line", { hasText: "Stopped" }).waitFor({ timeout: 150_000 });
    const list = activity.locator(".decode-scroll");
    expect(await list.evaluate((e) => e.scrollWidth - e.clientWidth)).toBeLessThanOrEqual(0);
    const dist = await box(activity.locator("th", { hasText: "Dist" }));
    const shown = await box(list);
    expect(dist.x + dist.width).toBeLessThanOrEqual(shown.x + shown.width);
    // A distance is written in full, not cut.
    const km = activity.locator("td.dist", { hasText: "km" }).first();
    expect(await km.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);

    const column = page.locator(".transmit-column");
    const visible = await box(column);
    const panel = page.getByTestId("qso-panel");
    for (const control of [panel.getByText("Auto-sequence"), panel.getByText("Hold Tx frequency"), panel.getByRole("button", { name: "Log", exact: true })]) {
      const b = await box(control);
      expect(b.y + b.height).toBeLessThanOrEqual(Math.min(visible.y + visible.height, 800));
    }
    expect(await column.evaluate((e) => e.scrollTop)).toBe(0);
    await page.close();
  });
});
