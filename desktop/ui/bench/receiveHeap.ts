// The page's heap while the program replays recorded slots: after one minute of slots against
// after thirty (120 FT8 slots), each taken after a garbage collection.
// Run from desktop/ui with a built program: npm run bench:heap [-- slots=120 speed=20]

import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { removeHome, startProgram, temporaryHome, TEST_SETTINGS } from "../e2e/program";
import { pageAddress } from "../e2e/shell";

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.split("=") as [string, string]));
const slots = Number(args.slots ?? 120);
const speed = Number(args.speed ?? 50);
const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
const SOURCES = ["test_01", "test_02", "test_03", "test_04", "test_05", "test_06", "test_07", "test_08"];

const two = (n: number) => String(n).padStart(2, "0");
function label(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getUTCFullYear() % 100)}${two(d.getUTCMonth() + 1)}${two(d.getUTCDate())}_${two(d.getUTCHours())}${two(d.getUTCMinutes())}${two(d.getUTCSeconds())}`;
}

const folder = mkdtempSync(join(tmpdir(), "wyr-heap-replay-"));
const first = Date.UTC(2023, 10, 14, 20, 0, 0);
for (let i = 0; i < slots; i++) copyFileSync(join(recordings, `${SOURCES[i % SOURCES.length]}.wav`), join(folder, `${label(first + i * 15_000)}.wav`));

// The fast preset on every processor, so that half an hour of slots takes minutes: the figure is
// the page's, which the decoder's depth only changes through the number of decodes.
const FAST = { passes: 1, coherent: 1, align_full: 0, subtract: false, align_tries: 1, osd_order: 0, osd_candidates: 0, ap: false, ap_calls: 0, ap_pairs: 0, ap_top: 0, ap_candidates: 0 };
const decoder = { ...FAST, cpu_mode: "full" };
const home = temporaryHome({ ...TEST_SETTINGS, audio: { auto_start: false, replay_folder: folder, replay_speed: speed }, decoder });
const program = await startProgram({ home });
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--enable-precise-memory-info", "--js-flags=--expose-gc"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await page.goto(pageAddress(program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  await page.locator(".source-select").selectOption("replay");
  await page.locator(".rx-button").click();
  const heapAfter = async (slot: number) => {
    const text = label(first + (slot - 1) * 15_000).slice(7);
    await page.locator('[aria-label="Band Activity"] .slot-head', { hasText: new RegExp(`^${text} `) }).waitFor({ timeout: slots * 15_000 });
    return page.evaluate(() => {
      (window as { gc?: () => void }).gc?.();
      const memory = (performance as { memory?: { usedJSHeapSize: number } }).memory;
      return { heapMb: memory ? Math.round(memory.usedJSHeapSize / 1e5) / 10 : null, elements: document.getElementsByTagName("*").length };
    });
  };
  const oneMinute = await heapAfter(4);
  console.log(JSON.stringify({ afterOneMinute: oneMinute }));
  const started = Date.now();
  const end = await heapAfter(slots);
  console.log(JSON.stringify({ slots, speed, afterOneMinute: oneMinute, afterAll: end, replaySeconds: Math.round((Date.now() - started) / 1000) }, null, 2));
} finally {
  await browser.close();
  await program.stop();
  removeHome(program.home);
  rmSync(folder, { recursive: true, force: true });
}
