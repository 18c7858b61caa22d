// One program and one browser for a whole test file.
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll } from "vitest";
import { openBrowser, removeHome, startProgram, type Browser, type Program, type ProgramOptions } from "./program";
// Kept in the shell helpers, where the benches can reach it without the test runner.
export { openProgramPage } from "./shell";

const failuresDir = fileURLToPath(new URL("../test-results/failures/", import.meta.url));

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
  // A failed test leaves what its pages showed, so a failure seen once on a loaded machine can
  // still be read afterwards.
  afterEach(async ({ task }) => {
    if (task.result?.state !== "fail" || !browser) return;
    mkdirSync(failuresDir, { recursive: true });
    const name = `${task.file?.name.replace(/^.*\//, "") ?? "e2e"}--${task.name}`.replace(/[^A-Za-z0-9.-]+/g, "_").slice(0, 150);
    for (const [i, page] of browser.context.pages().entries()) {
      // A page whose script hangs answers nothing: give up after a few seconds.
      const unanswered = new Promise<string>((done) => setTimeout(() => done("(the page did not answer within 5 s)"), 5_000));
      const shown = page.evaluate(() => document.body?.innerText ?? "").catch((err: Error) => `(no answer: ${err.message})`);
      const text = await Promise.race([shown, unanswered]);
      console.log(`page ${i} at ${page.url().replace(/#.*/, "")} showed:\n${text.slice(0, 2000)}`);
      await page.screenshot({ path: `${failuresDir}${name}-${i}.png`, timeout: 10_000 }).catch(() => undefined);
    }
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
