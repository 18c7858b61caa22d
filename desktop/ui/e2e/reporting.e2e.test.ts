// The "Logging & UDP out" settings end to end: ALL.TXT and the WSJT-X messages switched on from
// the page reach the data folder and a listener, and the shared log's group shows the log, its
// count and makes a backup.
import { createSocket, type Socket } from "node:dgram";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
const WSJTX_MAGIC = 0xadbccbda;

let folder = "";
let listener: Socket;
let listenerPort = 0;
const datagrams: Buffer[] = [];

const shared = sharedProgramAndBrowser(() => {
  folder = mkdtempSync(join(tmpdir(), "wyr-e2e-reporting-"));
  copyFileSync(join(recordings, "test_01.wav"), join(folder, "231114_221315.wav"));
  const settings = { ...TEST_SETTINGS, audio: { auto_start: false, replay_folder: folder, replay_speed: 4 }, decoder: { cpu_mode: "full" } };
  return { home: temporaryHome(settings) };
});

beforeAll(async () => {
  listener = createSocket("udp4");
  listener.on("message", (msg) => datagrams.push(msg));
  await new Promise<void>((done) => listener.bind(0, "127.0.0.1", done));
  listenerPort = listener.address().port;
});

afterAll(() => {
  listener.close();
  rmSync(folder, { recursive: true, force: true });
});

describe("Logging & UDP out", () => {
  it("switches ALL.TXT and the WSJT-X output on from the page, and shows and backs up the shared log", async () => {
    const page = await shared.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(pageAddress(shared.program.address));
    await page.locator(".rail").waitFor({ timeout: 20_000 });
    await page.locator(".top-strip .station").click();
    const dialog = page.locator('[role="dialog"][aria-label="Settings"]');
    await dialog.locator(".settings-sections button", { hasText: "Logging & UDP out" }).click();

    const shared_ = dialog.locator("fieldset", { hasText: "WYR log (shared)" });
    await expect.poll(() => shared_.getByTestId("shared-log-path").textContent()).toMatch(/QuorvaneHamRadio\/qso_log\.sqlite3$/);
    expect(await shared_.getByTestId("shared-log-count").textContent()).toBe("0 contacts");
    await shared_.getByRole("button", { name: "Back up now" }).click();
    await expect.poll(() => page.locator(".toast").allTextContents()).toContainEqual(expect.stringMatching(/^Backup saved: .*manual_qso_log_\d+\.sqlite3/));

    await dialog.getByLabel('Write every decode to "ALL.TXT"').check();
    const udp = dialog.locator("fieldset", { hasText: "UDP out (WSJT-X messages)" });
    await udp.getByLabel("Send decodes, status and logged contacts").check();
    await udp.getByLabel("Port", { exact: true }).fill(String(listenerPort));
    await dialog.getByRole("button", { name: "Close" }).click();

    await page.locator(".source-select").selectOption("replay");
    await page.locator(".rx-button").click();
    await page.locator(".status-line", { hasText: "Stopped" }).waitFor({ timeout: 150_000 });

    const allTxt = join(shared.program.home, ".local/share/com.quorvane.wyrdecoder/ALL.TXT");
    await expect.poll(() => existsSync(allTxt)).toBe(true);
    expect(readFileSync(allTxt, "utf8")).toContain("CQ");
    await expect.poll(() => datagrams.length).toBeGreaterThan(0);
    expect(datagrams.every((d) => d.readUInt32BE(0) === WSJTX_MAGIC)).toBe(true);
    await page.close();
  });
});
