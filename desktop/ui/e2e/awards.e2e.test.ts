// The awards view on a picture of 50 confirmed states and a few worked British and other grids:
// the figures, and the Worked All States certificate made by the browser's own drawing as an A4
// PNG of 3508 by 2480 pixels and as a PDF that qpdf accepts.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
const STATES = "AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY".split(" ");

const shared = sharedProgramAndBrowser(() => {
  const home = temporaryHome({ ...TEST_SETTINGS, station: { call: "K1ABC", grid: "FN42" } });
  const kept = {
    "qv.confirmedStates": JSON.stringify(Object.fromEntries(STATES.map((s, i) => [s, [`W${i % 10}A${s}`]]))),
    "qv.confirmed": JSON.stringify({ W1AW: ["20m"], DL1ABC: ["40m"] }),
    "qv.workedgrids": JSON.stringify({ IO91: 1, IO85: 1, JN18: 1, FN42: 1 }),
    "qv.dxccbands": JSON.stringify({ Germany: ["20m", "40m"], USA: ["80m", "40m", "20m", "15m", "10m"] }),
  };
  writeFileSync(join(home, ".config", "com.quorvane.wyrdecoder", "worked_lists.json"), JSON.stringify(kept));
  return { home };
});

let page: Page;

beforeAll(async () => {
  page = await shared.browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(pageAddress(shared.program.address));
  await page.locator('.rail [data-view="awards"]').click();
}, 60_000);

const figure = (label: string) => page.locator(`.award-card[aria-label="${label}"] b`).textContent();

describe("the awards view", () => {
  it("shows the figures of the worked and confirmed picture", async () => {
    await expect.poll(() => figure("Worked All States"), { timeout: 15_000 }).toBe("50");
    expect(await figure("Countries")).toBe("2");
    expect(await figure("5-band")).toBe("1");
    expect(await figure("Grids")).toBe("4");
    expect(await figure("Fields")).toBe("3");
    expect(await figure("Confirmed countries")).toBe("2");
    expect(await figure("Worked All Britain")).toBe("2");
    mkdirSync(resultsDir, { recursive: true });
    await page.screenshot({ path: `${resultsDir}awards.png` });
  });

  it("makes the Worked All States certificate as an A4 PNG and a PDF that qpdf accepts", async (ctx) => {
    const block = page.locator(".certificate-block", { hasText: "Worked All States certificates" });
    const saved: string[] = [];
    for (const format of ["PNG", "PDF"]) {
      await block.getByRole("button", { name: format }).click();
      // This format's own toast: the one before may still show, and each leaves by itself.
      const saying = new RegExp(`Certificate saved: .*\\.${format.toLowerCase()}|Could not make the certificate`);
      const toast = page.locator(".toast", { hasText: saying }).last();
      await toast.waitFor({ timeout: 30_000 });
      const text = (await toast.textContent()) ?? "";
      // Saving files is the shell's; a program without it says so, and there is nothing to check.
      if (text.includes("not available yet in this version")) ctx.skip();
      expect(text).toContain("Certificate saved: ");
      saved.push(text.replace(/^Certificate saved: /, "").replace(/×$/, "").trim());
    }
    const [png, pdf] = saved;
    expect(png).toMatch(/certificates\/K1ABC-Worked-All-States\.png$/);
    expect(pdf).toMatch(/certificates\/K1ABC-Worked-All-States\.pdf$/);
    const bytes = readFileSync(png);
    // The PNG header's IHDR holds the width and height.
    expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)]).toEqual([3508, 2480]);
    expect(execFileSync("qpdf", ["--check", pdf], { encoding: "utf8" })).toContain("No syntax or stream encoding errors found");
    copyFileSync(png, `${resultsDir}certificate.png`);
  }, 90_000);
});
