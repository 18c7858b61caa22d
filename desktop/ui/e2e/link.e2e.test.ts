// Two WYR-Link stations over real audio: two programs, each with its own home, call and hamlib
// dummy rig for push-to-talk, hear each other through two PulseAudio null sinks (each plays into
// its own sink and listens to the other's monitor), and their operators use only the link view.
// K1ABC calls CQ; W9XYZ picks it from the stations heard and calls; they chat both ways and W9XYZ
// sends a picture; W9XYZ disconnects. The figures go to the test's output.
// Needs the private audio server of scripts/with-pulseaudio.sh (WYR_AUDIO_SERVER=1).
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { connect, type Socket } from "node:net";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, removeHome, startProgram, temporaryHome, type Browser, type Program } from "./program";
import { startRig } from "./rigctld";
import { pageAddress } from "./shell";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
// The 20 m calling frequency of the link view.
const DIAL_KHZ = 14109;
const SLOT_MS = 15_000;

interface Station {
  call: string;
  grid: string;
  /** The sink this station plays into; it listens to the other one's monitor. */
  sink: string;
  rig?: ChildProcess;
  ptt?: PttProbe;
  program?: Program;
  browser?: Browser;
  page?: Page;
  /** The link events the page got, with the time each came. */
  events?: { at: number; event: string; payload: unknown }[];
}

const A: Station = { call: "K1ABC", grid: "FN42", sink: "wyr_air_a" };
const B: Station = { call: "W9XYZ", grid: "EN37", sink: "wyr_air_b" };

/** Reads the rig's push-to-talk every 20 ms over one rigctld connection of its own. */
interface PttProbe {
  /** Times (ms since the epoch) at which the rig answered keyed, and how many answers came. */
  keyedAt: number[];
  samples: number;
  stop(): void;
}

function probePtt(port: number): PttProbe {
  const probe: PttProbe = { keyedAt: [], samples: 0, stop: () => undefined };
  const socket: Socket = connect(port, "127.0.0.1");
  socket.setEncoding("utf8");
  let rest = "";
  socket.on("data", (chunk: string) => {
    rest += chunk;
    const lines = rest.split("\n");
    rest = lines.pop() ?? "";
    for (const line of lines) {
      if (line !== "0" && line !== "1") continue;
      probe.samples++;
      if (line === "1") probe.keyedAt.push(Date.now());
    }
  });
  socket.on("error", () => undefined);
  const timer = setInterval(() => socket.write("t\n"), 20);
  probe.stop = () => {
    clearInterval(timer);
    socket.destroy();
  };
  return probe;
}

/** The link's happenings and transmissions the page is told of, stamped as they come. */
function followLink(page: Page): { at: number; event: string; payload: unknown }[] {
  const seen: { at: number; event: string; payload: unknown }[] = [];
  page.on("websocket", (ws) => {
    if (!ws.url().includes("/bridge")) return;
    ws.on("framereceived", ({ payload }) => {
      const msg = JSON.parse(String(payload));
      if (msg.event === "link-ui" || msg.event === "link-tx") seen.push({ at: Date.now(), event: msg.event, payload: msg.payload });
    });
  });
  return seen;
}

async function startStation(station: Station, hears: Station) {
  const { rig, port } = await startRig(DIAL_KHZ * 1000);
  station.rig = rig;
  const home = temporaryHome({
    station: { call: station.call, grid: station.grid },
    // The decoder runs, so that the link view stops it and starts it again.
    audio: { auto_start: true, input: "", output: "" },
    radio: { connection: "rigctld", rigctld_port: port, ptt: "cat", auto_connect: true, tx_delay_ms: 200, tx_level: 70 },
    band: { name: "20m", dial_khz: DIAL_KHZ },
    alerts: { sound: false, desktop_notify: false },
    advanced: { usage_stats: false },
  });
  station.program = await startProgram({ home, env: { PULSE_SINK: station.sink, PULSE_SOURCE: `${hears.sink}.monitor` } });
  station.browser = await openBrowser();
  const page = await station.browser.context.newPage();
  station.page = page;
  station.events = followLink(page);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(pageAddress(station.program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  await page.locator(".status-line", { hasText: /Listening|Decoding/ }).waitFor({ timeout: 30_000 });
  await page.getByTestId("qso-strip").getByRole("button", { name: "Tune" }).waitFor({ timeout: 30_000 });
  station.ptt = probePtt(port);
  await page.locator('.rail [data-view="link"]').click();
}

async function stopStation(station: Station) {
  station.ptt?.stop();
  await station.browser?.close();
  await station.program?.stop();
  if (station.program) removeHome(station.program.home);
  station.rig?.kill("SIGTERM");
}

const state = (s: Station) => s.page!.getByTestId("link-state").textContent();
const lines = (s: Station, dir: "in" | "out" | "sys") => s.page!.locator(`.link-line.${dir}`);
const sysLine = (s: Station, text: string | RegExp) => lines(s, "sys").filter({ hasText: text });

async function shot(page: Page, name: string) {
  mkdirSync(resultsDir, { recursive: true });
  await page.screenshot({ path: `${resultsDir}${name}.png` });
}

/** Waits until the poll is true; answers the milliseconds it took. */
async function timed(poll: () => Promise<boolean>, timeoutMs: number): Promise<number> {
  const t0 = Date.now();
  await expect.poll(poll, { timeout: timeoutMs, interval: 200 }).toBe(true);
  return Date.now() - t0;
}

/** A chat line from one operator to the other; answers the time until it shows there. */
async function chat(from: Station, to: Station, text: string): Promise<number> {
  const before = await lines(to, "in").count();
  await from.page!.getByLabel("Message").fill(text);
  await from.page!.getByRole("button", { name: "Send", exact: true }).click();
  const t0 = Date.now();
  // A long line arrives in parts; together they are the line.
  const arrived = async () => (await lines(to, "in").allTextContents()).slice(before).join("") === text;
  await expect.poll(arrived, { timeout: 12 * SLOT_MS, interval: 200 }).toBe(true);
  return Date.now() - t0;
}

/** A 160 × 120 JPEG drawn in the page: colour bands and a few words, so that it compresses like a photo. */
async function testJpeg(page: Page): Promise<Buffer> {
  const b64 = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = 160;
    c.height = 120;
    const g = c.getContext("2d")!;
    const grad = g.createLinearGradient(0, 0, 160, 120);
    grad.addColorStop(0, "#1b6fc0");
    grad.addColorStop(1, "#f5a742");
    g.fillStyle = grad;
    g.fillRect(0, 0, 160, 120);
    g.fillStyle = "#fff";
    g.font = "bold 18px sans-serif";
    g.fillText("W9XYZ EN37", 14, 66);
    return c.toDataURL("image/jpeg", 0.8).split(",")[1];
  });
  return Buffer.from(b64, "base64");
}

/** The bytes behind a picture the page shows, in Base64. */
function shownBytes(page: Page, src: string): Promise<string> {
  return page.evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    let text = "";
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }, src);
}

/** What each station's link view shows, for the report of a failed run. */
async function whatHappened(): Promise<string> {
  const parts: string[] = [];
  for (const s of [A, B]) {
    const page = s.page;
    if (!page) continue;
    const log = await page.getByTestId("link-log").locator(".link-line").allTextContents();
    const heard = await page.locator('[aria-label="Stations heard calling CQ"] li').allTextContents();
    // Each transmission and happening at its second of the 15 s slot, to see who missed whom.
    const when = (t: number) => `${new Date(t).toISOString().slice(11, 23)} (${((t % SLOT_MS) / 1000).toFixed(1)} s)`;
    const events = (s.events ?? []).map((e) => `${when(e.at)} ${e.event} ${JSON.stringify(e.payload)}`);
    parts.push(`${s.call}: ${await state(s)}\n  heard: ${heard.join("; ")}\n  log:\n    ${log.join("\n    ")}\n  events:\n    ${events.join("\n    ")}`);
  }
  return parts.join("\n");
}

/** Both operators start the link; each decoder gives its sound card to it. */
async function startLinks() {
  for (const s of [A, B]) {
    await s.page!.getByRole("button", { name: "Start WYR-Link" }).click();
    await expect.poll(() => state(s), { timeout: 20_000 }).toBe("Listening for CQ");
    await s.page!.locator(".status-line", { hasText: /Listening|Decoding/ }).waitFor({ state: "detached" });
  }
}

/** K1ABC calls CQ; W9XYZ's operator takes it from the stations heard and calls, and calls again
 *  as an operator would when a call goes unanswered, up to three times. Answers the time from
 *  the call that connected and the number of calls. */
async function connectStations(): Promise<{ ms: number; calls: number }> {
  const connectedLines = { a: await sysLine(A, /^Connected to /).count(), b: await sysLine(B, /^Connected to /).count() };
  await A.page!.getByRole("button", { name: "Call CQ" }).click();
  await expect.poll(() => state(A)).toBe("Calling CQ");
  const heardA = B.page!.locator('[aria-label="Stations heard calling CQ"] button', { hasText: A.call });
  await heardA.waitFor({ timeout: 8 * SLOT_MS });
  await heardA.click();
  await expect.poll(() => B.page!.getByLabel("Callsign to call").inputValue()).toBe(A.call);
  const bothConnected = async () => (await state(A)) === `Connected with ${B.call}` && (await state(B)) === `Connected with ${A.call}`;
  const unanswered = () => sysLine(B, /^Could not connect: /).count();
  let calls = 0;
  let ms = 0;
  while (!(await bothConnected())) {
    expect(calls, "calls without a connection").toBeLessThan(3);
    const failedBefore = await unanswered();
    await expect.poll(() => B.page!.getByRole("button", { name: "Call", exact: true }).isEnabled(), { timeout: 2 * SLOT_MS }).toBe(true);
    await B.page!.getByRole("button", { name: "Call", exact: true }).click();
    calls++;
    ms = await timed(async () => (await bothConnected()) || (await unanswered()) > failedBefore, 8 * SLOT_MS);
  }
  await expect.poll(() => sysLine(B, `Connected to ${A.call} (you called).`).count()).toBe(connectedLines.b + 1);
  await expect.poll(() => sysLine(A, `Connected to ${B.call} (they called).`).count()).toBe(connectedLines.a + 1);
  return { ms, calls };
}

/** W9XYZ closes the link; both say so and go back to listening. Answers the time until both said it. */
async function disconnect(): Promise<number> {
  const before = { a: await sysLine(A, /^Disconnected: /).count(), b: await sysLine(B, /^Disconnected: /).count() };
  await B.page!.getByRole("button", { name: "Disconnect" }).click();
  const ms = await timed(async () => (await sysLine(A, /^Disconnected: /).count()) > before.a && (await sysLine(B, /^Disconnected: /).count()) > before.b, 6 * SLOT_MS);
  for (const s of [A, B]) await expect.poll(() => state(s), { timeout: 4 * SLOT_MS }).toBe("Listening for CQ");
  return ms;
}

/** Both stop the link: the decoders get their sound cards back, and no radio is keyed after it. */
async function stopLinks() {
  for (const s of [A, B]) await s.page!.getByRole("button", { name: "Stop WYR-Link" }).click();
  const stoppedAt = Date.now();
  for (const s of [A, B]) await s.page!.locator(".status-line", { hasText: /Listening|Decoding/ }).waitFor({ timeout: 30_000 });
  await new Promise((settle) => setTimeout(settle, 1000));
  for (const s of [A, B]) {
    expect(s.ptt!.samples).toBeGreaterThan(100);
    expect(s.ptt!.keyedAt.length).toBeGreaterThan(0);
    expect(s.ptt!.keyedAt.filter((t) => t > stoppedAt)).toEqual([]);
  }
  // The two never transmit at once: no keyed sample of one within a sampling step of the other's.
  expect(A.ptt!.keyedAt.filter((t) => B.ptt!.keyedAt.some((u) => Math.abs(t - u) < 20))).toEqual([]);
}

/** White noise played into both sinks beside the stations' own sound, until stopped. */
function noiseOnTheAir(volume: number): () => void {
  const players = [A, B].map((s) =>
    spawn("sh", ["-c", `sox -q -n -t raw -r 48000 -c 1 -b 16 -e signed - synth 1800 whitenoise vol ${volume} | pacat --device=${s.sink} --rate=48000 --channels=1 --format=s16le`], {
      stdio: "ignore",
      detached: true,
    }),
  );
  return () => {
    for (const p of players) if (p.pid !== undefined) process.kill(-p.pid, "SIGTERM");
  };
}

describe.skipIf(!process.env.WYR_AUDIO_SERVER)("two WYR-Link stations", () => {
  beforeAll(async () => {
    await Promise.all([startStation(A, B), startStation(B, A)]);
  }, 150_000);
  afterAll(async () => {
    await Promise.all([stopStation(A), stopStation(B)]);
  });
  afterEach(async ({ task }) => {
    if (task.result?.state === "fail") console.log(await whatHappened());
  });

  it("connect, chat both ways, send a picture that arrives byte for byte, and disconnect", async () => {
    const figures: string[] = [];
    await startLinks();
    await shot(A.page!, "link-idle");
    const connected = await connectStations();
    figures.push(`time to connect: ${(connected.ms / 1000).toFixed(1)} s from the call that connected (${connected.calls} call${connected.calls > 1 ? "s" : ""} made)`);

    // Air text is shown as text: markup in a line stays letters.
    const accented = "Grüße aus Chicago — 73 ✓ <b>de</b> W9XYZ";
    const there = await chat(B, A, accented);
    const back = await chat(A, B, "R R tnx, QSL ok");
    figures.push(`chat: ${(there / 1000).toFixed(1)} s one way, ${((there + back) / 1000).toFixed(1)} s round trip`);
    expect(await lines(A, "in").filter({ hasText: accented }).locator("b").count()).toBe(0);
    const long = Array.from({ length: 45 }, (_, i) => `${String(i).padStart(3, "0")}:abcdef`).join("");
    expect(Buffer.byteLength(long)).toBe(450);
    const longMs = await chat(A, B, long);
    figures.push(`a 450-byte line: ${(longMs / 1000).toFixed(1)} s`);
    await shot(B.page!, "link-chatting");

    // The picture: chosen, shrunk and encoded in W9XYZ's view, sent, and shown by K1ABC.
    await B.page!.getByLabel("Choose picture").setInputFiles({ name: "shack.jpg", mimeType: "image/jpeg", buffer: await testJpeg(B.page!) });
    const estimate = (await B.page!.getByTestId("link-estimate").textContent()) ?? "";
    const preview = (await B.page!.getByTestId("link-preview").textContent()) ?? "";
    expect(preview).toContain("160 x 120");
    await B.page!.getByLabel("Caption").fill("shack");
    await B.page!.getByRole("button", { name: "Send picture" }).click();
    const pictureMs = await timed(async () => (await lines(A, "in").locator("img").count()) > 0, 40 * SLOT_MS);
    figures.push(`picture: ${(pictureMs / 1000).toFixed(1)} s; the view estimated "${estimate}"`);
    const sentSrc = (await lines(B, "out").locator("img").last().getAttribute("src"))!;
    const gotSrc = (await lines(A, "in").locator("img").last().getAttribute("src"))!;
    expect(await shownBytes(A.page!, gotSrc)).toBe(await shownBytes(B.page!, sentSrc));
    expect(await lines(A, "in").locator("img").last().getAttribute("alt")).toBe("Picture: shack");
    await sysLine(B, "Your picture arrived complete.").waitFor({ timeout: 4 * SLOT_MS });
    await shot(A.page!, "link-picture-in");

    figures.push(`disconnect: ${((await disconnect()) / 1000).toFixed(1)} s until both reported it`);
    await stopLinks();
    figures.push(`PTT keyed: ${A.call} ${((A.ptt!.keyedAt.length * 20) / 1000).toFixed(0)} s, ${B.call} ${((B.ptt!.keyedAt.length * 20) / 1000).toFixed(0)} s`);
    console.log(`WYR-Link between ${A.call} and ${B.call}:\n  ${figures.join("\n  ")}`);
  }, 900_000);

  // Noise on the air lowers what each station hears; the link still carries the chat both ways.
  it("keep a link and its chat through noise mixed into the air", async () => {
    const stopNoise = noiseOnTheAir(0.2);
    try {
      await startLinks();
      const connected = await connectStations();
      const there = await chat(B, A, "QRN here, 73");
      const back = await chat(A, B, "same here, 73");
      const heard = await A.page!.locator(".pill", { hasText: /^Heard / }).textContent();
      const speed = await A.page!.getByTestId("link-speed").textContent();
      // The noise reached the air: a clean null sink is heard some 70 dB above its floor.
      expect(Number(/^Heard (-?\d+) dB/.exec(heard ?? "")?.[1])).toBeLessThan(40);
      const closeMs = await disconnect();
      await stopLinks();
      console.log(
        `WYR-Link through noise: connected in ${(connected.ms / 1000).toFixed(1)} s (${connected.calls} call${connected.calls > 1 ? "s" : ""}); ` +
          `chat ${((there + back) / 1000).toFixed(1)} s round trip; ${A.call} showed "${heard}", "${speed}"; disconnect ${(closeMs / 1000).toFixed(1)} s`,
      );
    } finally {
      stopNoise();
    }
  }, 600_000);
});
