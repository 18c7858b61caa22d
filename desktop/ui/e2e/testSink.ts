// The test audio server's input sink, which the program under test hears as its sound card.
import { spawn } from "node:child_process";

const SLOT_MS = 15_000;

/** Plays the file into the test sink starting at the next FT8 slot boundary. */
export async function playAtNextSlot(file: string): Promise<void> {
  await new Promise((done) => setTimeout(done, SLOT_MS - (Date.now() % SLOT_MS)));
  await new Promise<void>((done, fail) => {
    const player = spawn("paplay", ["-d", "wyr_test", file], { stdio: "ignore" });
    player.once("error", fail);
    player.once("exit", (code) => (code === 0 ? done() : fail(new Error(`paplay ended with ${code}`))));
  });
}
