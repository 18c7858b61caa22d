// The remote screen end to end: the program's real server (bound to every interface, reached
// here over loopback only), a phone-sized browser page that logs in and operates, and the
// program's own page as the main window.
import { mkdirSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { freePort, temporaryHome, TEST_SETTINGS } from "./program";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
const DENIED = "The PC does not allow transmitting or changing the radio from the remote screen. Switch it on in Settings, Remote screen.";

let remotePort = 0;
const shared = sharedProgramAndBrowser(async () => {
  remotePort = await freePort();
  return { home: temporaryHome({ ...TEST_SETTINGS, station: { call: "K1ABC", grid: "FN42" }, radio: { ptt: "vox" }, remote: { port: remotePort } }) };
});

async function openRemoteView(): Promise<Page> {
  const main = await openProgramPage(shared.browser, shared.program, { width: 1500, height: 900 });
  await main.locator(".rail .rail-item", { hasText: /^Remote screen$/ }).click();
  return main;
}

async function openPhone(): Promise<Page> {
  const phone = await shared.browser.context.newPage();
  await phone.setViewportSize({ width: 390, height: 844 });
  await phone.goto(`http://127.0.0.1:${remotePort}/`);
  return phone;
}

function shoot(page: Page, name: string) {
  mkdirSync(resultsDir, { recursive: true });
  return page.screenshot({ fullPage: true }).then((png) => writeFileSync(`${resultsDir}${name}.png`, png));
}

describe("the remote screen", () => {
  it("logs a phone in with the PIN, refuses transmitting until allowed, halts, and logs it out when the PIN changes", async () => {
    const main = await openRemoteView();
    const line = main.locator('[data-testid="remote-line"]');
    await expect.poll(() => line.textContent()).toBe("Off");
    await main.getByLabel("Allow a remote screen").check();
    await main.getByLabel("PIN", { exact: true }).fill("4829");
    await expect.poll(() => line.textContent(), { timeout: 15_000 }).toMatch(new RegExp(`^http://.+:${remotePort}$`));
    await shoot(main, "remote-view");

    const phone = await openPhone();
    const pin = phone.getByPlaceholder("PIN");
    const connect = phone.getByRole("button", { name: "Connect" });
    await pin.fill("482");
    expect(await connect.isDisabled()).toBe(true);
    await shoot(phone, "remote-login");
    await pin.fill("0000");
    await connect.click();
    await expect.poll(() => phone.locator(".remote-error").textContent()).toBe("Wrong PIN");

    await pin.fill("4829");
    await connect.click();
    const state = phone.locator('[data-testid="remote-state"]');
    const what = phone.locator(".remote-who small");
    await expect.poll(() => state.textContent(), { timeout: 15_000 }).toMatch(/^(RX|stopped)$/);
    expect(await phone.locator(".remote-call").textContent()).toBe("K1ABC");
    expect(await phone.locator('[data-testid="remote-dial"]').textContent()).toBe("14.074 MHz");
    expect(await phone.locator(".wf-tools button", { hasText: "3D" }).getAttribute("title")).toBe("3D view is not used on the remote screen");
    await shoot(phone, "remote-page");

    // CQ without allow_tx: refused on the phone, nothing changes on the PC.
    await phone.locator(".remote-bottom").getByRole("button", { name: "CQ" }).click();
    await expect.poll(() => phone.locator(".toast").allTextContents()).toContain(DENIED + "×");
    expect(await what.textContent()).toBe("tap a line to select it");

    // Allowed: CQ reaches the sequencer, which calls CQ; Halt ends it.
    await main.getByLabel("Let the remote screen transmit and change band and mode").check();
    await phone.locator(".remote-bottom").getByRole("button", { name: "CQ" }).click();
    await expect.poll(() => what.textContent(), { timeout: 15_000 }).toBe("cq");
    await phone.getByRole("tab", { name: "Sequence" }).click();
    await expect.poll(() => phone.locator(".remote-tab").textContent()).toContain("Calling CQ");
    await phone.locator(".remote-bottom").getByRole("button", { name: "Halt" }).click();
    await expect.poll(() => what.textContent(), { timeout: 15_000 }).toBe("tap a line to select it");
    await expect.poll(() => phone.locator(".remote-tab").textContent()).toContain("Halted");
    expect(await phone.getByPlaceholder("PIN").count()).toBe(0);

    // A new PIN restarts the server: the phone is back at the login form.
    await main.getByLabel("PIN", { exact: true }).fill("7777");
    await expect.poll(() => phone.getByPlaceholder("PIN").count(), { timeout: 30_000 }).toBe(1);
    expect(await phone.evaluate(() => window.localStorage.getItem("qv.remote.token"))).toBeNull();
    await phone.close();
    await main.close();
  });
});
