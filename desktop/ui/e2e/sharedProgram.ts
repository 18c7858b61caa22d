// One program and one browser for a whole test file.
import { afterAll, beforeAll } from "vitest";
import { openBrowser, removeHome, startProgram, type Browser, type Program } from "./program";

/** One program and one browser for a test file: started before its tests, ended after them. */
export function sharedProgramAndBrowser(): { readonly program: Program; readonly browser: Browser } {
  let program: Program | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    program = await startProgram();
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
