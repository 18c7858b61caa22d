// One program and one browser for a whole test file.
import type { Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { openBrowser, removeHome, startProgram, type Browser, type Program, type ProgramOptions } from "./program";
import { pageAddress } from "./shell";

/** One program and one browser for a test file: started before its tests, ended after them.
 *  `options` runs first, in the same hook, for a test that prepares the program's home. */
export function sharedProgramAndBrowser(
  options: () => ProgramOptions | Promise<ProgramOptions> = () => ({}),
): { readonly program: Program; readonly browser: Browser } {
  let program: Program | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    program = await startProgram(await options());
    browser = await openBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    if (program) removeHome(program.home);
  });
  return {
    get program() {
      return program!;
    },
    get browser() {
      return browser!;
    },
  };
}

/** The program's page in a new tab of `browser` at `size`, once its frame is drawn. */
export async function openProgramPage(browser: Browser, program: Program, size: { width: number; height: number }): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize(size);
  await page.goto(pageAddress(program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return page;
}
