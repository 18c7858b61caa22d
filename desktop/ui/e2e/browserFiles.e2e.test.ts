// The page in a plain browser, the program headless without native dialogs: the file choosers
// fall back on the browser's own picker (the file is copied into the data folder), a typed path
// for a folder, and a download in place of the save dialog.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress, shellCall } from "./shell";

let work = "";
const shared = sharedProgramAndBrowser(() => {
  work = mkdtempSync(join(tmpdir(), "wyr-e2e-files-"));
  return {};
});
afterAll(() => rmSync(work, { recursive: true, force: true }));

async function openPage() {
  const page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return page;
}

describe("file choosers in a plain browser", () => {
  it("takes a folder typed in place of the folder dialog", async () => {
    const page = await openPage();
    await page.locator(".source-select").selectOption("replay");
    page.once("dialog", (d) => void d.accept(work));
    await page.locator(".replay-folder").click();
    await expect.poll(() => page.locator(".replay-folder").getAttribute("title")).toBe(work);
    await page.close();
  });

  it("copies the log file the browser's picker chose into the data folder and loads it from there", async () => {
    const adi = join(work, "other log.adi");
    writeFileSync(adi, "Another program's log\n<adif_ver:5>3.1.4 <eoh>\n<call:6>JA1XYZ <band:3>20m <mode:3>FT8 <qso_date:8>20240301 <time_on:6>120000 <eor>\n");
    const page = await openPage();
    await page.locator(".rail button", { hasText: "Log" }).first().click();
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Upload Log" }).click();
    await (await chooser).setFiles(adi);
    const question = page.getByRole("dialog", { name: "Load a log" });
    await expect.poll(() => question.textContent()).toContain("The file holds 1 contact");
    await question.getByRole("button", { name: "No" }).click();
    // The program's files folder in its data folder.
    const [copied] = readdirSync(join(shared.program.home, ".local/share/com.quorvane.wyrdecoder"), { recursive: true, encoding: "utf8" }).filter((f) => f.endsWith("other_log.adi"));
    expect(readFileSync(join(shared.program.home, ".local/share/com.quorvane.wyrdecoder", copied), "utf8")).toBe(readFileSync(adi, "utf8"));
    await page.close();
  });

  it("downloads the ADIF export in place of the save dialog", async () => {
    const page = await openPage();
    const qso = { id: 0, call: "K1ABC", grid: "FN42", band: "20m", mode: "FT8", freq_hz: 14_074_000, time_ms: Date.UTC(2024, 0, 2, 3, 4, 5), rst_sent: "-10", rst_rcvd: "-12", comment: "", my_call: "G4XYZ", my_grid: "IO91" };
    expect((await shellCall(page, shared.program.token, "qso_add", { qso, nth: null })).err).toBeUndefined();
    await page.locator(".rail button", { hasText: "Log" }).first().click();
    await page.locator(".log-switch button", { hasText: "All" }).click();
    const download = page.waitForEvent("download", { timeout: 20_000 });
    await page.getByRole("button", { name: "Export ADIF" }).click();
    const saved = join(work, "export.adi");
    await (await download).saveAs(saved);
    expect(existsSync(saved)).toBe(true);
    expect(readFileSync(saved, "utf8")).toContain("<CALL:5>K1ABC ");
    await page.close();
  });
});
