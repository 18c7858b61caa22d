// Reception end to end: the program replays recorded slots and the page shows what it decoded,
// in the band-activity table, the status line and the waterfall.
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { bandRed, colourCount } from "./pixels";
import { temporaryHome, TEST_SETTINGS } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress, watchBridge, type Frames } from "./shell";

const recordings = fileURLToPath(new URL("../../../libs/qv-core/tests/data/recordings/", import.meta.url));
const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

// Three slots in a row; the strongest band is last, so the top of the waterfall shows it.
const SLOTS = [
  { file: "191111_110115", label: "231114_221300" },
  { file: "test_01", label: "231114_221315" },
  { file: "test_02", label: "231114_221330" },
];
const STRONG_DB = 0;

interface Expected {
  snr: number;
  freq: number;
  message: string;
}

/** The reference list's messages of a recording that any decoder finds: the strong ones. */
function strongMessages(file: string): Expected[] {
  return readFileSync(join(recordings, `${file}.txt`), "utf8")
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((w) => w.length >= 6)
    .map((w) => ({ snr: Number(w[1]), freq: Number(w[3]), message: w.slice(5).join(" ") }))
    .filter((d) => d.snr >= STRONG_DB && !d.message.includes("<"));
}

let folder = "";

const shared = sharedProgramAndBrowser(() => {
  folder = mkdtempSync(join(tmpdir(), "wyr-e2e-replay-"));
  for (const s of SLOTS) copyFileSync(join(recordings, `${s.file}.wav`), join(folder, `${s.label}.wav`));
  // Every processor decodes: the test is about what the page shows, on a machine of any size.
  const settings = { ...TEST_SETTINGS, audio: { auto_start: false, replay_folder: folder, replay_speed: 4 }, decoder: { cpu_mode: "full" } };
  return { home: temporaryHome(settings) };
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

async function replayed(): Promise<{ page: Page; frames: Frames }> {
  const page = await shared.browser.context.newPage();
  const frames = watchBridge(page);
  await page.setViewportSize({ width: 1500, height: 1000 });
  // A tall waterfall holds the last slot whole and most of the one before.
  await page.addInitScript(() => window.localStorage.setItem("qv.wfHeight", "480"));
  await page.goto(pageAddress(shared.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  await page.locator(".source-select").selectOption("replay");
  await page.locator(".rx-button").click();
  // The engine says it replays the three slots. The note shows that only while the replay runs,
  // and a page on a busy machine can take both the start and the end of a short replay in one
  // turn and never draw it, so the page's frames are asked, and the note for what stays.
  const started = () => frames.pushed.some((f) => f.event === "rx-state" && (f.payload as { message: string }).message === "replaying 3 recorded slots");
  for (let waited = 0; waited < 30_000 && !started(); waited += 100) await page.waitForTimeout(100);
  expect(started()).toBe(true);
  await page.getByTestId("replay-note").filter({ hasText: "Replay of recorded slots" }).waitFor({ timeout: 10_000 });
  // The replay is done when its last slot has been summed up and the engine has stopped.
  await page.locator('[aria-label="Band Activity"] .slot-head', { hasText: /^221330 · FT8 · 20m · \d+$/ }).waitFor({ timeout: 150_000 });
  await page.locator(".status-line", { hasText: "Stopped" }).waitFor({ timeout: 150_000 });
  return { page, frames };
}

/** The messages of the "decode" events of a slot, as the engine sent them. */
function decodedIn(frames: Frames, label: string): string[] {
  return frames.pushed
    .filter((f) => f.event === "decode" && (f.payload as { slot: string }).slot === label)
    .map((f) => (f.payload as { message: string }).message);
}

/** The band-activity rows under each slot header: header text, then the messages. */
function activityBySlot(page: Page) {
  return page.evaluate(() => {
    const slots: { head: string; messages: string[] }[] = [];
    for (const body of document.querySelectorAll('[aria-label="Band Activity"] tbody')) {
      const head = body.querySelector(".slot-head")?.textContent ?? "";
      const messages = [...body.querySelectorAll("tr.decode td.msg")].map((td) => td.textContent ?? "");
      slots.push({ head, messages });
    }
    return slots;
  });
}

describe("reception from recorded slots", () => {
  let page: Page;
  let frames: Frames;
  beforeAll(async () => {
    ({ page, frames } = await replayed());
  }, 320_000);
  afterAll(async () => {
    await page?.close();
  });

  it("lists every message of each slot under its header, newest slot on top", async () => {
    const slots = await activityBySlot(page);
    expect(slots.map((s) => s.head.split(" · ")[0])).toEqual(["221330", "221315", "221300"]);
    [...SLOTS].reverse().forEach((s, i) => {
      const decoded = decodedIn(frames, s.label);
      expect([...slots[i].messages].sort()).toEqual([...decoded].sort());
      expect(slots[i].head).toBe(`${s.label.slice(7)} · FT8 · 20m · ${decoded.length}`);
      // What any decoder finds in these recordings is there.
      expect(decoded).toEqual(expect.arrayContaining(strongMessages(s.file).map((d) => d.message)));
    });
  });

  it("says in the status line how many decodes the last slot had", async () => {
    const last = (await activityBySlot(page))[0].messages.length;
    expect(await page.locator(".status-line").textContent()).toMatch(new RegExp(`last slot ${last} decodes in \\d+\\.\\d s`));
    expect(last).toBeGreaterThanOrEqual(strongMessages("test_02").length);
  });

  it("draws each strong signal of the last slot as a trace at its frequency", async () => {
    const window = page.locator('[data-testid="wf-window"]');
    const width = (await window.boundingBox())!.width;
    const png = await window.screenshot();
    // A signal hops over 50 Hz above its frequency: its band is red in every row, while most
    // bands of the same width hold only noise. The newest rows are the end of the slot, after
    // the signals stop; their 12.6 s lie below.
    const span = { lo: 100, hi: 3100 };
    const xOf = (hz: number) => Math.round(((hz - span.lo) / (span.hi - span.lo)) * width);
    const strong = strongMessages("test_02");
    const everyBand = Array.from({ length: Math.floor(width / 20) }, (_, i) => [i * 20, i * 20 + 20] as [number, number]);
    const [signals, all] = await Promise.all([
      bandRed(page, png, 30, 140, strong.map((d) => [xOf(d.freq), xOf(d.freq + 50)])),
      bandRed(page, png, 30, 140, everyBand),
    ]);
    const quiet = [...all].sort((a, b) => a - b)[Math.floor(all.length / 4)];
    strong.forEach((d, i) => expect(signals[i], `${d.message} at ${d.freq} Hz against ${quiet}`).toBeGreaterThan(quiet + 100));
  });

  it("sets the receive frequency when a decode is clicked, and shows it in the Rx-frequency table", async () => {
    const strongest = strongMessages("test_02").sort((a, b) => b.snr - a.snr)[0];
    const row = page.locator('[aria-label="Band Activity"] tr.decode', { hasText: strongest.message }).first();
    const hz = Number(await row.locator("td.num").nth(2).textContent());
    expect(Math.abs(hz - strongest.freq)).toBeLessThanOrEqual(3);
    await row.click();
    await expect.poll(() => page.locator('[data-testid="rx-hz"]').textContent()).toBe(`${hz} Hz`);
    await expect.poll(() => page.locator('[aria-label="Rx frequency"] td.msg', { hasText: strongest.message }).count()).toBeGreaterThan(0);
    // The receive marker moved there too.
    await expect.poll(() => page.locator(".wf-marker.rx .wf-tag").textContent()).toBe(`RX ${hz}`);
  });

  it("leaves a screenshot of the whole window with a full waterfall", async () => {
    mkdirSync(resultsDir, { recursive: true });
    const png = await page.screenshot();
    writeFileSync(`${resultsDir}receive-replay.png`, png);
    expect(png.length).toBeGreaterThan(50_000);
    expect(await colourCount(page, png)).toBeGreaterThan(50);
    // Full: its oldest rows, at its foot, are drawn too. A strip of rows never drawn holds a few
    // colours; noise drawn through the palette, hundreds.
    const box = (await page.locator('[data-testid="wf-window"]').boundingBox())!;
    const oldest = await page.screenshot({ clip: { x: box.x, y: box.y + box.height - 20, width: box.width, height: 20 } });
    expect(await colourCount(page, oldest)).toBeGreaterThan(100);
  });
});
