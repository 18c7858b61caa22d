import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { contrastOf } from "./contrast";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress, shellCall, watchBridge, type Frames } from "./shell";

const SECTIONS = [
  "Station", "UDP in (receive)", "Audio", "Radio & PTT", "Program clock", "Decoder", "Performance",
  "QSO & sequencing", "Logging & UDP out", "Online services", "DX cluster", "Display", "Alerts", "Propagation", "Advanced & about",
];

const shared = sharedProgramAndBrowser();

async function openMain(): Promise<Page> {
  return (await openWatched()).page;
}

async function openWatched(): Promise<{ page: Page; frames: Frames }> {
  const page = await shared.browser.context.newPage();
  const frames = watchBridge(page);
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return { page, frames };
}

const dialog = (page: Page) => page.locator('[role="dialog"][aria-label="Settings"]');
const shownSection = (page: Page) => dialog(page).locator(".settings-panel").getAttribute("data-section");

describe("the settings dialog", () => {
  it("opens at the station from Enable TX without a callsign, and the call typed there is saved", async () => {
    const { page, frames } = await openWatched();
    await page.locator(".top-strip .arm").click();
    await expect.poll(() => page.locator(".toast").first().textContent()).toContain("Set your callsign in Settings > Station first.");
    expect(await shownSection(page)).toBe("station");
    expect(await dialog(page).locator(".settings-sections button").allTextContents()).toEqual(SECTIONS);

    await dialog(page).getByLabel("Callsign").fill("g4xyz");
    await dialog(page).getByLabel("Grid locator").fill("IO91wm");
    await expect.poll(() => page.locator(".top-strip .station b").textContent()).toBe("G4XYZ");
    // The save follows 350 ms after the last change: once the program holds both, every save
    // sent is answered.
    const savedStation = async () => {
      const { ok } = await shellCall(page, shared.program.token, "load_settings");
      const station = typeof ok === "string" ? (JSON.parse(ok) as { station?: { call?: string; grid?: string } }).station : undefined;
      return `${station?.call} ${station?.grid?.toUpperCase()}`;
    };
    await expect.poll(savedStation, { timeout: 5000 }).toBe("G4XYZ IO91WM");
    const saves = frames.sent.filter((c) => c === "save_settings").length;
    expect(saves).toBeGreaterThan(0);
    await expect.poll(() => frames.answered.get("save_settings")?.length, { timeout: 5000 }).toBe(saves);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog(page).count()).toBe(0);

    // The back end kept the document: a new page starts with it.
    await page.reload();
    await expect.poll(() => page.locator(".top-strip .station b").textContent(), { timeout: 20_000 }).toBe("G4XYZ");
    await page.close();
  });

  it("opens where it was last, from the station and the configuration menu, and closes beside it", async () => {
    const page = await openMain();
    await page.locator(".top-strip .station").click();
    expect(await shownSection(page)).toBe("station");
    await dialog(page).locator(".settings-sections button", { hasText: "Alerts" }).click();
    await expect.poll(() => dialog(page).getByText("Sounds and speech").count()).toBe(1);
    await page.mouse.click(5, 5);
    await expect.poll(() => dialog(page).count()).toBe(0);

    await page.locator(".layout-menu > button").click();
    await page.getByRole("menuitem", { name: "Settings…" }).click();
    expect(await shownSection(page)).toBe("alerts");
    await expect.poll(() => page.locator(".layout-menu .menu").count()).toBe(0);
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    await page.close();
  });

  it("switches the colour scheme from the display section, and its lists stay readable", async () => {
    const page = await openMain();
    await page.locator(".top-strip .station").click();
    await dialog(page).locator(".settings-sections button", { hasText: "Display" }).click();
    for (const theme of ["light", "neon", "dark"]) {
      await dialog(page).getByLabel("Colour scheme").selectOption(theme);
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      for (const list of [dialog(page).getByLabel("Colour scheme"), page.locator(".band-select")]) {
        expect(await contrastOf(list), `${theme}`).toBeGreaterThanOrEqual(4.5);
      }
    }
    // The last scheme is saved 350 ms after its change: a page closed before that leaves an
    // earlier one to the next test's page, which a loaded machine showed.
    const savedTheme = async () => {
      const { ok } = await shellCall(page, shared.program.token, "load_settings");
      return typeof ok === "string" ? (JSON.parse(ok) as { display?: { theme?: string } }).display?.theme : undefined;
    };
    await expect.poll(savedTheme, { timeout: 5000 }).toBe("dark");
    await page.close();
  });
});

describe("the frame's details", () => {
  it("keeps the selected rail item readable under the mouse", async () => {
    const page = await openMain();
    const selected = page.locator(".rail .rail-item.on");
    // The hover colours fade in, and the frame may still move under a mouse put there early: the
    // mouse goes back over the item on each look.
    await expect.poll(async () => {
      await selected.hover();
      return contrastOf(selected);
    }).toBeGreaterThanOrEqual(4.5);
    await page.close();
  });

  it("shows the whole layout menu beside the rail, and closes it on Escape or a click beside it", async () => {
    const page = await openMain();
    const button = page.locator(".layout-menu > button");
    const menu = page.locator(".layout-menu .menu");
    await button.click();
    // Nothing covers or clips the menu: its far corner is its own.
    const box = (await menu.boundingBox())!;
    const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest(".menu") !== null, [
      box.x + box.width - 4, box.y + box.height - 4,
    ]);
    expect(hit).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => menu.count()).toBe(0);
    await button.click();
    await page.locator(".view").click({ position: { x: 400, y: 400 } });
    await expect.poll(() => menu.count()).toBe(0);
    await page.close();
  });

  it("opens Help and support from the rail's Help", async () => {
    const page = await openMain();
    await page.locator(".rail .rail-item", { hasText: "Help" }).click();
    // No phone link in this home: the desk asks to sign in first.
    expect(await page.getByTestId("support-signin").locator("h2").first().textContent()).toBe("Help and support");
    await page.close();
  });
});
