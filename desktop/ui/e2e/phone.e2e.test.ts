// The WYR Remote view over the program's own phone link: switched on, it shows the link's state,
// and its pairing code, read back from a screenshot by zbarimg as a phone's camera would, is the
// program's pairing offer.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
// A relay on a loopback port nothing answers: the link never leaves this machine.
const RELAY = "wss://127.0.0.1:9/ws";

const shared = sharedProgramAndBrowser(() => {
  const home = temporaryHome({ ...TEST_SETTINGS, station: { call: "K1ABC", grid: "FN42" } });
  const data = join(home, ".local/share/com.quorvane.wyrdecoder");
  mkdirSync(data, { recursive: true });
  // No identity yet: the program makes one and keeps this relay.
  writeFileSync(join(data, "wyr_app.json"), JSON.stringify({ device_id: "", keypair_secret: "", decoder_secret: "", paired: [], relay_url: RELAY, account_email: "" }));
  return { home };
});

describe("the WYR Remote view", () => {
  it("switches the link on, shows a pairing code a phone can read, and drops it when switched off", async () => {
    const page = await openProgramPage(shared.browser, shared.program, { width: 1300, height: 1000 });
    await page.locator(".rail .rail-item", { hasText: /^WYR Remote$/ }).click();
    const status = page.getByTestId("phone-status");
    await expect.poll(() => status.textContent()).toBe("Offline");
    const pair = page.getByRole("button", { name: "Pair a phone" });
    expect(await pair.isDisabled()).toBe(true);

    await page.getByLabel("Enable WYR Remote").check();
    await expect.poll(() => status.textContent()).toBe("Not paired with an account");
    await pair.click();
    const code = page.getByRole("img", { name: "Pairing code" });
    await code.waitFor();
    expect(await page.getByTestId("pairing-countdown").textContent()).toMatch(/^(10:00|9:5\d)$/);

    mkdirSync(resultsDir, { recursive: true });
    const shot = join(resultsDir, "wyr-remote-pairing.png");
    writeFileSync(shot, await page.locator("main.view").screenshot());
    const offer = JSON.parse(execFileSync("zbarimg", ["-q", "--raw", shot], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim());
    expect(Object.keys(offer)).toEqual(["v", "device_id", "pubkey", "pairing_secret", "relay_url", "callsign", "claim_code"]);
    expect(offer).toMatchObject({ v: 1, relay_url: RELAY, callsign: "K1ABC" });
    expect(offer.pubkey).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(offer.pairing_secret).toMatch(/^[0-9a-f]{32}$/);
    expect(offer.claim_code).toMatch(/^[0-9a-f]{32}$/);

    await page.getByLabel("Enable WYR Remote").uncheck();
    await code.waitFor({ state: "detached" });
    expect(await page.getByTestId("pairing-message").count()).toBe(0);
    await expect.poll(() => status.textContent()).toBe("Offline");
    await page.close();
  });
});
