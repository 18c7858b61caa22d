// Tune against hamlib's dummy rig behind a real rigctld: the button sends a carrier in the next
// slot, says "Stop tune" while it waits or plays, and a second press stops it and unkeys the rig.
// Needs the private audio server of scripts/with-pulseaudio.sh (WYR_AUDIO_SERVER=1).
import type { ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, removeHome, startProgram, temporaryHome, type Browser, type Program } from "./program";
import { rigCommand, startRig } from "./rigctld";
import { pageAddress } from "./shell";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

describe.skipIf(!process.env.WYR_AUDIO_SERVER)("tune", () => {
  let rig: ChildProcess | undefined;
  let port = 0;
  let program: Program | undefined;
  let browser: Browser | undefined;

  beforeAll(async () => {
    ({ rig, port } = await startRig(14_074_000));
    const home = temporaryHome({
      station: { call: "W9XYZ", grid: "EN37" },
      audio: { auto_start: false, output: "" },
      // Keyed and played at level 0, silent: no other test's capture hears it.
      radio: { connection: "rigctld", rigctld_port: port, ptt: "cat", auto_connect: true, tx_level: 0 },
    });
    program = await startProgram({ home });
    browser = await openBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    if (program) removeHome(program.home);
    rig?.kill("SIGTERM");
  });

  it("a second press stops the carrier the first one started", async () => {
    const page = await browser!.context.newPage();
    await page.setViewportSize({ width: 1600, height: 950 });
    await page.goto(pageAddress(program!.address));
    const strip = page.getByTestId("qso-strip");
    const tune = strip.getByRole("button", { name: "Tune" });
    await tune.waitFor({ timeout: 20_000 }); // shown once the rig is connected
    const keyed = async () => (await rigCommand(port, "t")).trim();

    await tune.click();
    const stop = strip.getByRole("button", { name: "Stop tune" });
    await stop.waitFor({ timeout: 5_000 });
    // The carrier goes out in the next slot.
    await expect.poll(keyed, { timeout: 17_000, interval: 50 }).toBe("1");
    mkdirSync(resultsDir, { recursive: true });
    await page.screenshot({ path: `${resultsDir}tune-on-air.png` });

    await stop.click();
    await expect.poll(keyed, { timeout: 1_000, interval: 20 }).toBe("0");
    await strip.getByRole("button", { name: "Tune" }).waitFor({ timeout: 2_000 });
    await page.close();
  });
});
