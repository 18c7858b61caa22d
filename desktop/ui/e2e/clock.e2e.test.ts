import { createSocket, type Socket } from "node:dgram";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, removeHome, startProgram, type Browser, type Program } from "./program";
import { pageAddress } from "./shell";

const AHEAD_MS = 120;
const SECONDS_1900_TO_1970 = 2_208_988_800;

// A time server on the loopback whose clock runs AHEAD_MS ahead of this machine's.
async function aheadTimeServer(): Promise<{ name: string; socket: Socket }> {
  const socket = createSocket("udp4");
  socket.on("message", (request, peer) => {
    if (request.length < 48) return;
    const reply = Buffer.alloc(48);
    reply[0] = 0x24; // leap 0, version 4, server
    reply[1] = 2;
    request.copy(reply, 24, 40, 48);
    const ms = Date.now() + AHEAD_MS;
    for (const at of [32, 40]) {
      reply.writeUInt32BE(Math.floor(ms / 1000) + SECONDS_1900_TO_1970, at);
      reply.writeUInt32BE(Math.floor(((ms % 1000) / 1000) * 2 ** 32), at + 4);
    }
    socket.send(reply, peer.port, peer.address);
  });
  await new Promise<void>((done) => socket.bind(0, "127.0.0.1", done));
  return { name: `127.0.0.1:${socket.address().port}`, socket };
}

let server: { name: string; socket: Socket };
let program: Program;
let browser: Browser;

beforeAll(async () => {
  server = await aheadTimeServer();
  program = await startProgram({ env: { WYR_TIME_SERVERS: server.name } });
  browser = await openBrowser();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
  if (program) removeHome(program.home);
  server?.socket.close();
});

async function openMain(): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.goto(pageAddress(program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return page;
}

const dialog = (page: Page) => page.locator('[role="dialog"][aria-label="Settings"]');

describe("the program clock", () => {
  it("shows the Sync light and the status of a server ahead, and switching it off turns the light off", async () => {
    const page = await openMain();
    const light = page.getByTestId("sync-light");
    await expect.poll(() => light.locator(".sync-dot").getAttribute("data-colour"), { timeout: 15_000 }).toBe("green");
    expect(await light.getAttribute("title")).toMatch(
      new RegExp(`^WYR Clock Sync: in step with ${server.name}; this PC is 1[12]\\d\\.\\d ms behind true time\\. Checks every 30 s\\.`),
    );
    expect(await page.locator(".slot-clock .clock").first().getAttribute("title")).toMatch(
      new RegExp(`^Program clock: corrected online by \\+1[12]\\d\\.\\d ms \\(${server.name}\\)$`),
    );

    await page.locator(".top-strip .station").click();
    await dialog(page).locator(".settings-sections button", { hasText: "Program clock" }).click();
    const status = dialog(page).locator(".settings-status");
    await expect.poll(() => status.textContent()).toBe(`In step with ${server.name} (127.0.0.1)`);
    expect(await status.getAttribute("data-state")).toBe("ok");
    const figures = dialog(page).getByTestId("clock-figures");
    expect(await figures.locator("dd").first().textContent()).toMatch(/^1[12]\d ms behind true time$/);
    expect(await figures.textContent()).toContain("Server accuracy (stratum)2");
    await page.screenshot({ path: "test-results/clock-settings.png" });

    // Each check ends with a flash of the light: green after a good one.
    await dialog(page).getByRole("button", { name: "Check now" }).click();
    await expect.poll(() => page.locator(".toast").first().textContent()).toContain("Checking the time now…");
    await expect.poll(() => light.locator(".sync-dot").getAttribute("data-flash"), { interval: 50 }).toBe("ok");
    await expect.poll(() => figures.textContent()).toContain("Checks so far2 good, 0 failed");

    await dialog(page).getByLabel("Use the program clock (checked online)").uncheck();
    await expect.poll(() => light.count()).toBe(0);
    await expect.poll(() => status.textContent()).toBe("Off: the program is using this PC's clock exactly as it is.");
    expect(await dialog(page).getByRole("button", { name: "Check now" }).isDisabled()).toBe(true);
    expect(await page.locator(".slot-clock .clock").first().getAttribute("title")).toBe(
      "Time from this PC's clock (program clock is off)",
    );
    await page.close();
  });
});
