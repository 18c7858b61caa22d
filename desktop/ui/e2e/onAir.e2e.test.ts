// Two stations on the air: two programs, each with its own home, call and hamlib dummy rig for
// push-to-talk, hear each other through two PulseAudio null sinks (each plays into its own sink
// and listens to the other's monitor). K1ABC calls CQ; W9XYZ's operator double-clicks that CQ in
// the band activity; from there both sequencers complete the contact and log it, in FT8 and FT4.
// Needs the private audio server of scripts/with-pulseaudio.sh (WYR_AUDIO_SERVER=1).
import { execFileSync, type ChildProcess } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, removeHome, startProgram, temporaryHome, type Browser, type Program } from "./program";
import { startRig } from "./rigctld";
import { pageAddress } from "./shell";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
// The 20 m dials; the rig starts on the FT8 one, and choosing FT4 tunes it to the other.
const DIAL_HZ = 14_074_000;
const FT4_DIAL_HZ = 14_080_000;

interface Station {
  call: string;
  grid: string;
  /** The sink this station plays into; it listens to the other one's monitor. */
  sink: string;
  rig?: ChildProcess;
  program?: Program;
  browser?: Browser;
  page?: Page;
}

const A: Station = { call: "K1ABC", grid: "FN42", sink: "wyr_air_a" };
const B: Station = { call: "W9XYZ", grid: "EN37", sink: "wyr_air_b" };

async function startStation(station: Station, hears: Station) {
  const { rig, port } = await startRig(DIAL_HZ);
  station.rig = rig;
  const home = temporaryHome({
    station: { call: station.call, grid: station.grid },
    audio: { auto_start: true, input: "", output: "" },
    radio: { connection: "rigctld", rigctld_port: port, ptt: "cat", auto_connect: true },
    // The fast depth keeps the decode short on a busy machine; a clean signal needs no more.
    decoder: { depth: "fast", passes: 1, coherent: 1, align_full: 0, subtract: false, align_tries: 1, osd_order: 0, osd_candidates: 0, ap: false, ap_calls: 0, ap_pairs: 0, ap_top: 0, ap_candidates: 0 },
    // Alert sounds would go on the air too.
    alerts: { sound: false, desktop_notify: false },
    advanced: { usage_stats: false },
    tx_freq: 1500,
    rx_freq: 1500,
  });
  station.program = await startProgram({ home, env: { PULSE_SINK: station.sink, PULSE_SOURCE: `${hears.sink}.monitor` } });
  station.browser = await openBrowser();
  const page = await station.browser.context.newPage();
  station.page = page;
  await page.setViewportSize({ width: 1600, height: 950 });
  await page.goto(pageAddress(station.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  await page.locator(".status-line", { hasText: /Listening|Decoding/ }).waitFor({ timeout: 30_000 });
  // Tune shows once the rig is connected.
  await page.getByTestId("qso-strip").getByRole("button", { name: "Tune" }).waitFor({ timeout: 30_000 });
}

async function stopStation(station: Station) {
  await station.browser?.close();
  await station.program?.stop();
  if (station.program) removeHome(station.program.home);
  station.rig?.kill("SIGTERM");
}

const strip = (s: Station) => s.page!.getByTestId("qso-strip");
const phase = (s: Station) => strip(s).locator(".phase").textContent();

interface LogRow {
  call: string;
  grid: string;
  band: string;
  mode: string;
  freq_hz: number;
  rst_sent: string;
  rst_rcvd: string;
  my_call: string;
  my_grid: string;
}

/** The station's contacts in its SQLite log, read by SQLite itself. */
function logRows(s: Station): LogRow[] {
  const script = `
import json, sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
db.row_factory = sqlite3.Row
rows = db.execute("SELECT call, grid, band, mode, freq_hz, rst_sent, rst_rcvd, my_call, my_grid FROM qso_log ORDER BY id").fetchall()
print(json.dumps([dict(r) for r in rows]))
`;
  try {
    return JSON.parse(execFileSync("python3", ["-c", script, join(s.program!.home, ".local/share/QuorvaneHamRadio/qso_log.sqlite3")], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] })) as LogRow[];
  } catch {
    return [];
  }
}

/** The station's running ADIF log, one text per record. */
function adifRecords(s: Station): string[] {
  const home = s.program!.home;
  const name = readdirSync(home, { recursive: true, encoding: "utf8" }).find((f) => f.endsWith("quorvane_decoder.adi"));
  if (!name) return [];
  const text = readFileSync(join(home, name), "utf8");
  const body = text.slice(text.search(/<eoh>/i) + 5);
  return body.split(/<eor>/i).map((r) => r.trim()).filter((r) => r !== "").map((r) => `${r} <EOR>`);
}

/** The value of one ADIF field in a record, or null. */
function adifField(record: string, name: string): string | null {
  const m = new RegExp(`<${name}:(\\d+)(?::[^>]*)?>`, "i").exec(record);
  return m ? record.slice(m.index + m[0].length, m.index + m[0].length + Number(m[1])) : null;
}

async function shot(page: Page, name: string) {
  mkdirSync(resultsDir, { recursive: true });
  await page.screenshot({ path: `${resultsDir}${name}.png` });
}

/** One whole contact in the current mode, checked in both logs. */
async function workContact(mode: string, slotMs: number, dialHz: number, onAirShot: string): Promise<void> {
  const count = (s: Station) => Math.min(logRows(s).length, adifRecords(s).length);
  const before = { a: count(A), b: count(B) };
  await strip(A).getByRole("button", { name: "CQ" }).click();
  await expect.poll(() => phase(A)).toBe("Calling CQ");

  // W9XYZ's operator answers the CQ as soon as it shows; a CQ decoded too late to answer in the
  // next slot is answered in the one after, and K1ABC goes on calling meanwhile.
  const cq = B.page!.locator('[aria-label="Band Activity"] tr.decode', { hasText: `CQ ${A.call} ${A.grid}` });
  await cq.first().waitFor({ timeout: 8 * slotMs });
  await cq.last().dblclick();
  await expect.poll(() => strip(B).locator(".dx-call").inputValue()).toBe(A.call);

  // K1ABC on the air with the report, while the contact goes on.
  const onAir = strip(A).locator(".tx-line.on-air", { hasText: `${B.call} ${A.call}` });
  await onAir.waitFor({ timeout: 12 * slotMs });
  await shot(A.page!, onAirShot);

  // Both log, each after its last transmission, in the database and then the ADIF file: a missed
  // slot is sent again by the sequencer, so the wait allows for several.
  const logged = () => count(A) > before.a && count(B) > before.b;
  await expect.poll(logged, { timeout: 20 * slotMs, interval: 1000 }).toBe(true);

  const rowA = logRows(A).at(-1)!;
  const rowB = logRows(B).at(-1)!;
  const common = { mode, band: "20m", freq_hz: dialHz };
  expect(rowA).toMatchObject({ ...common, call: B.call, grid: B.grid, my_call: A.call, my_grid: A.grid });
  expect(rowB).toMatchObject({ ...common, call: A.call, grid: A.grid, my_call: B.call, my_grid: B.grid });
  // What one sent, the other received.
  expect(rowA.rst_sent).toBe(rowB.rst_rcvd);
  expect(rowA.rst_rcvd).toBe(rowB.rst_sent);
  // Reports are logged as plain decimal numbers.
  expect(rowA.rst_sent).toMatch(/^-?\d+$/);
  expect(rowA.rst_rcvd).toMatch(/^-?\d+$/);

  const adifA = adifRecords(A).at(-1)!;
  const adifB = adifRecords(B).at(-1)!;
  for (const [record, row] of [
    [adifA, rowA],
    [adifB, rowB],
  ] as const) {
    expect(adifField(record, "CALL")).toBe(row.call);
    expect(adifField(record, "GRIDSQUARE")).toBe(row.grid);
    // ADIF names FT4 as a submode of MFSK.
    expect([adifField(record, "MODE"), adifField(record, "SUBMODE")]).toEqual(mode === "FT4" ? ["MFSK", "FT4"] : [mode, null]);
    // The contact began before its end: TIME_ON is the first message, TIME_OFF the last.
    expect(Number(adifField(record, "TIME_ON"))).not.toBe(Number(adifField(record, "TIME_OFF")));
    expect(adifField(record, "BAND")?.toLowerCase()).toBe("20m");
    expect(adifField(record, "FREQ")).toBe((dialHz / 1e6).toFixed(6));
    expect(adifField(record, "RST_SENT")).toBe(row.rst_sent);
    expect(adifField(record, "RST_RCVD")).toBe(row.rst_rcvd);
  }
  console.log(`${mode} contact, ${A.call}'s ADIF record:\n${adifA}\n${B.call}'s ADIF record:\n${adifB}`);

  // Done: both are back to listening once the halt button is pressed.
  for (const s of [A, B]) {
    if (await strip(s).locator(".halt").isEnabled()) await strip(s).locator(".halt").click();
    await expect.poll(() => phase(s)).toBe("Idle");
  }
}

/** What each station saw and did, for the report of a failed contact. */
async function whatHappened(): Promise<string> {
  const parts: string[] = [];
  for (const s of [A, B]) {
    const page = s.page!;
    const seq = await page.getByTestId("sequence-panel").locator(".seq-line").allTextContents();
    const heard = await page.locator('[aria-label="Band Activity"] tr.decode').allTextContents();
    const tx = await strip(s).getByTestId("tx-line").textContent();
    parts.push(`${s.call}: phase ${await phase(s)}, ${tx}\n  sequence, newest first:\n    ${seq.join("\n    ")}\n  band activity:\n    ${heard.join("\n    ")}`);
  }
  return parts.join("\n");
}

describe.skipIf(!process.env.WYR_AUDIO_SERVER)("two stations on the air", () => {
  beforeAll(async () => {
    await Promise.all([startStation(A, B), startStation(B, A)]);
  }, 150_000);
  afterAll(async () => {
    await Promise.all([stopStation(A), stopStation(B)]);
  });

  afterEach(async ({ task }) => {
    if (task.result?.state === "fail") console.log(await whatHappened());
  });

  it("complete an FT8 contact by themselves and both log it", async () => {
    await workContact("FT8", 15_000, DIAL_HZ, "transmit-on-air");
  }, 600_000);

  it("complete an FT4 contact by themselves and both log it", async () => {
    for (const s of [A, B]) {
      await s.page!.locator(".mode-tiles button", { hasText: "FT4" }).click();
      await expect.poll(() => s.page!.locator(".mode-tiles .tile.on").textContent()).toContain("FT4");
    }
    await workContact("FT4", 7_500, FT4_DIAL_HZ, "transmit-on-air-ft4");
  }, 330_000);

  // In a contest with its own exchange the contest step answers a caller with "R" and its own
  // exchange at once, and each side logs into its contest log, which the program keeps.
  it("work a WW Digi contact through the contest step, into both contest logs", async () => {
    const tile = (s: Station, label: string) => s.page!.locator(`.contest-tile[aria-label="${label}"] b`).textContent();
    for (const s of [A, B]) {
      await s.page!.locator('.rail [data-view="contest"]').click();
      await s.page!.getByRole("button", { name: /WW Digi Contest/ }).click();
      await s.page!.getByRole("button", { name: "Start new contest log" }).click();
      await expect.poll(() => tile(s, "QSOs")).toBe("0");
      await s.page!.locator('.rail [data-view="contest"]').click();
      await s.page!.locator(".contest-banner", { hasText: "WW Digi Contest · 0 QSOs in its own log" }).waitFor();
    }
    // Waits long enough for FT8 slots too, so the test runs on its own as well.
    const slotMs = 15_000;
    await strip(A).getByRole("button", { name: "CQ" }).click();
    const cq = B.page!.locator('[aria-label="Band Activity"] tr.decode', { hasText: `CQ WW ${A.call} ${A.grid}` });
    await cq.first().waitFor({ timeout: 8 * slotMs });
    await cq.last().dblclick();
    const onAir = strip(A).locator(".tx-line.on-air", { hasText: `${B.call} ${A.call} R ${A.grid}` });
    await onAir.waitFor({ timeout: 12 * slotMs });
    await shot(A.page!, "contest-on-air");
    for (const s of [A, B]) await s.page!.locator(".contest-banner", { hasText: "1 QSOs in its own log" }).waitFor({ timeout: 20 * slotMs });

    for (const [s, other] of [[A, B], [B, A]] as const) {
      await s.page!.locator(".contest-banner").click();
      await expect.poll(() => tile(s, "QSOs")).toBe("1");
      expect(await tile(s, "Rate (10 min)")).toBe("6/h");
      expect(await tile(s, "Claimed score")).toBe("1");
      await expect.poll(() => s.page!.locator(".contest-table tbody tr").first().textContent()).toContain(`${other.call}`);
      const kept = JSON.parse(readFileSync(join(s.program!.home, ".config/com.quorvane.wyrdecoder/contest_logs.json"), "utf8")) as {
        contests: { entries: { call: string; rcvdExch: string; sentExch: string; band: string }[] }[];
      };
      expect(kept.contests.at(-1)!.entries).toMatchObject([{ call: other.call, rcvdExch: other.grid, sentExch: s.grid, band: "20m" }]);
      const adi = readdirSync(s.program!.home, { recursive: true, encoding: "utf8" }).find((f) => /contests\/WW_Digi_Contest_.*\.adi$/.test(f));
      expect(adi).toBeDefined();
      const text = readFileSync(join(s.program!.home, adi!), "utf8");
      expect(adifField(text, "CONTEST_ID")).toBe("WW-DIGI");
      expect(adifField(text, "SRX_STRING")).toBe(other.grid);
    }
    await shot(A.page!, "contest-window");
    for (const s of [A, B]) {
      await s.page!.locator('.rail [data-view="contest"]').click();
      if (await strip(s).locator(".halt").isEnabled()) await strip(s).locator(".halt").click();
    }
  }, 330_000);
});
