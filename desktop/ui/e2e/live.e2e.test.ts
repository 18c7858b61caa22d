// Live reception: the program captures the monitor of a PulseAudio null sink into which a
// synthesised FT8 slot is played at a slot boundary, and the decode reaches the band activity.
// Needs the private audio server of scripts/with-pulseaudio.sh (WYR_AUDIO_SERVER=1).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { modemToolPath } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";
import { playAtNextSlot } from "./testSink";

const MESSAGE = "CQ K1ABC FN42";

describe.skipIf(!process.env.WYR_AUDIO_SERVER)("live reception from the sound card", () => {
  let folder = "";
  const shared = sharedProgramAndBrowser(() => {
    folder = mkdtempSync(join(tmpdir(), "wyr-e2e-live-"));
    execFileSync(modemToolPath, ["synth", "--freq", "1200", "--snr", "-8", ...MESSAGE.split(" "), join(folder, "slot.wav")]);
    return {};
  });
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it("decodes a slot played into the sound card's input", async () => {
    const page = await shared.browser.context.newPage();
    await page.setViewportSize({ width: 1500, height: 900 });
    await page.goto(pageAddress(shared.program.address));
    await page.locator(".rail").waitFor({ timeout: 20_000 });
    await page.locator(".rx-button").click();
    await expect.poll(() => page.locator(".status-line").textContent(), { timeout: 15_000 }).toMatch(/Listening|Decoding/);
    const decoded = page.locator('[aria-label="Band Activity"] td.msg', { hasText: MESSAGE });
    // A slot whose sound started late is not decoded: a second play covers a slow start.
    for (let attempt = 0; attempt < 2 && (await decoded.count()) === 0; attempt++) {
      await playAtNextSlot(join(folder, "slot.wav"));
      // The slot is decoded 13.5 s in, which a busy machine may take a while over.
      await decoded.first().waitFor({ timeout: 30_000 }).catch(() => undefined);
    }
    expect(await decoded.count()).toBeGreaterThan(0);
    await page.close();
  }, 150_000);
});
