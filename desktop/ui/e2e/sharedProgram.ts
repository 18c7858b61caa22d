// One program and one browser for a whole test file.
import { afterAll, beforeAll } from "vitest";
import { openBrowser, removeHome, startProgram, type Browser, type Program, type ProgramOptions } from "./program";
// Kept in the shell helpers, where the benches can reach it without the test runner.
export { openProgramPage } from "./shell";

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
