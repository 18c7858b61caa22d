// A rig on a frequency outside the band table: hamlib's dummy rig starts on 145 MHz. The dial and
// the band follow it to 2 m, and a contact logged there is logged on 2 m at the rig's frequency.
import type { ChildProcess } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { startRig } from "./rigctld";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";
import { shellCall } from "./shell";

let rig: ChildProcess | undefined;
let port = 0;

// Before the program's start: the rig answers when the program connects at start-up. The dummy
// rig's own start frequency, 145 MHz, is the one the test needs.
beforeAll(async () => {
  ({ rig, port } = await startRig(145_000_000));
});

const shared = sharedProgramAndBrowser(() => {
  return {
    home: temporaryHome({
      ...TEST_SETTINGS,
      station: { call: "W9XYZ", grid: "EN37" },
      band: { name: "15m", dial_khz: 21074 },
      radio: { connection: "rigctld", rigctld_port: port, ptt: "cat", auto_connect: true },
      alerts: { sound: false, desktop_notify: false },
    }),
  };
});
afterAll(() => void rig?.kill());

describe("a rig outside the band table", () => {
  it("moves the dial and band to the rig's 2 m frequency and logs the contact there", async () => {
    const page = await openProgramPage(shared.browser, shared.program, { width: 1280, height: 800 });
    await expect.poll(() => page.getByTestId("dial").textContent(), { timeout: 20_000 }).toBe("145.000.000");
    expect(await page.locator(".band-select").inputValue()).toBe("2m");

    await page.getByTestId("qso-strip").locator(".dx-call").fill("K1ABC");
    await page.getByTestId("qso-panel").getByRole("button", { name: "Log", exact: true }).click();
    await expect.poll(() => page.locator(".toast").allTextContents()).toContainEqual(expect.stringMatching(/^Logged K1ABC/));
    const { ok } = await shellCall(page, shared.program.token, "qso_list", { search: "", limit: 10, offset: 0, sort: null, desc: null });
    expect((ok as { rows: { call: string; band: string; freq_hz: number }[] }).rows.map((r) => [r.call, r.band, r.freq_hz])).toEqual([["K1ABC", "2m", 145_000_000]]);
    await page.close();
  });
});
