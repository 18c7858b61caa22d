// Two programs, each with its own home and runtime folder, joined by the WSJT-X messages: A
// replays a recorded slot with its UDP output aimed at B's input, B shows A's decodes as another
// decoding program's, and a station called in B reaches A as a Reply.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { freePort, openBrowser, removeHome, startProgram, temporaryHome, TEST_SETTINGS, type Browser, type Program } from "./program";
import { openProgramPage } from "./sharedProgram";
import { pageAddress, watchBridge } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));

/** The recording's name for the slot now under way, so that B files A's decodes under today. */
function slotFileName(nowMs: number): string {
  const slot = new Date(Math.floor(nowMs / 15_000) * 15_000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(slot.getUTCFullYear() % 100)}${two(slot.getUTCMonth() + 1)}${two(slot.getUTCDate())}_${two(slot.getUTCHours())}${two(slot.getUTCMinutes())}${two(slot.getUTCSeconds())}.wav`;
}

let folder = "";
let a: Program | undefined;
let b: Program | undefined;
let browser: Browser | undefined;
let port = 0;

beforeAll(async () => {
  port = await freePort();
  folder = mkdtempSync(join(tmpdir(), "wyr-e2e-two-"));
  copyFileSync(join(recordings, "test_01.wav"), join(folder, slotFileName(Date.now())));
  [a, b] = await Promise.all([
    startProgram({
      home: temporaryHome({
        ...TEST_SETTINGS,
        station: { call: "G4AAA", grid: "IO91" },
        audio: { auto_start: false, replay_folder: folder, replay_speed: 4 },
        decoder: { cpu_mode: "full" },
        reporting: { udp: true, udp_host: "127.0.0.1", udp_port: port, udp_id: "WYR-A" },
      }),
    }),
    startProgram({
      home: temporaryHome({
        ...TEST_SETTINGS,
        station: { call: "K1BBB", grid: "FN42" },
        input: { source: "udp", udp_address: `127.0.0.1:${port}`, udp_auto_start: true, udp_import_qsos: true },
      }),
    }),
  ]);
  browser = await openBrowser();
});

afterAll(async () => {
  await browser?.close();
  for (const program of [a, b]) {
    await program?.stop();
    if (program) removeHome(program.home);
  }
  rmSync(folder, { recursive: true, force: true });
});

describe("two instances over the WSJT-X messages", () => {
  it("show A's replayed decodes in B, and B's call reaches A as a Reply", async () => {
    const pageB = await openProgramPage(browser!, b!, { width: 1400, height: 860 });
    await expect.poll(() => pageB.getByTestId("state-pill").textContent(), { timeout: 15_000 }).toBe(`Waiting for JTDX / WSJT-X / MSHV on 127.0.0.1:${port}`);

    const pageA = await browser!.context.newPage();
    const framesA = watchBridge(pageA);
    await pageA.setViewportSize({ width: 1400, height: 860 });
    await pageA.goto(pageAddress(a!.address));
    await pageA.locator(".rail").waitFor({ timeout: 20_000 });
    await pageA.locator(".source-select").selectOption("replay");
    await pageA.locator(".rx-button").click();

    // A's status names it; its replayed slot's decodes fill B's band activity.
    await expect.poll(() => pageB.getByTestId("state-pill").textContent(), { timeout: 20_000 }).toMatch(/^WYR-A · 127\.0\.0\.1:\d+$/);
    const cq = pageB.locator('[aria-label="Band Activity"] tr.decode', { hasText: "CQ IK4LZH JN54" });
    await expect.poll(() => cq.count(), { timeout: 60_000 }).toBe(1);
    expect(await pageB.locator('[aria-label="Band Activity"] tr.decode').count()).toBeGreaterThan(10);
    await pageB.screenshot({ path: "test-results/two-instances-b.png" });

    await cq.dblclick();
    await expect.poll(() => framesA.pushed.find((p) => p.event === "udp-reply")?.payload, { timeout: 10_000 }).toMatchObject({
      message: "CQ IK4LZH JN54",
    });
    await expect.poll(() => pageA.locator(".toast").allTextContents()).toContainEqual(expect.stringContaining("Dashboard asked to call IK4LZH"));
    await pageA.close();
    await pageB.close();
  });
});
