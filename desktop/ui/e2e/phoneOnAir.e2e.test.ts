// A phone on the air through the program: the fake phone (tools/fake-phone) runs the relay and
// its account service on loopback, pairs through the QR code read from a screenshot, arms,
// heartbeats and calls a station the program decoded from the sound card, and hamlib's dummy rig
// behind a real rigctld is keyed. Then, one at a time, each end of the phone's leave unkeys it:
// its heartbeats stop, its arming runs out, the relay says halt, the operator presses Halt, the
// relay drops. Push-to-talk is read from rigctld every 20 ms; the figures are printed.
// Needs the private audio server of scripts/with-pulseaudio.sh (WYR_AUDIO_SERVER=1).
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { modemToolPath, openBrowser, removeHome, startProgram, temporaryHome, type Browser, type Program } from "./program";
import { rigCommand, startRig } from "./rigctld";
import { pageAddress } from "./shell";
import { playAtNextSlot } from "./testSink";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
const fakePhonePath = resolve(modemToolPath, "../../fake-phone/fake-phone");
const DIAL_HZ = 14_074_000;
const SLOT_MS = 15_000;
const CQ = "CQ K1ABC FN42";
// The guard lets a heartbeat count for 6 s and ticks every 500 ms; a heartbeat's loss also
// takes the halt's own time, which the other ends are held to alone.
const HEARTBEAT_BOUND_MS = 6_500;
const OTHER_BOUND_MS = 1_000;

interface PhoneLine {
  event: string;
  at: number;
  message?: { type?: string; [key: string]: unknown };
  reply?: { ok?: boolean };
  relay_url?: string;
  ca_file?: string;
  text?: string;
}

/** The fake phone's process, its printed lines kept with the time each came. */
class FakePhone {
  readonly lines: PhoneLine[] = [];
  private readonly child: ChildProcess;

  constructor(folder: string) {
    this.child = spawn(fakePhonePath, [folder], { stdio: ["pipe", "pipe", "inherit"] });
    createInterface({ input: this.child.stdout! }).on("line", (text) => this.lines.push({ ...(JSON.parse(text) as PhoneLine), at: Date.now() }));
  }

  send(command: string): void {
    this.child.stdin!.write(`${command}\n`);
  }

  async next(test: (line: PhoneLine) => boolean, timeoutMs: number, from = 0): Promise<PhoneLine> {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const found = this.lines.slice(from).find(test);
      if (found) return found;
      const fault = this.lines.find((l) => l.event === "error");
      if (fault) throw new Error(`the fake phone: ${fault.text}`);
      if (Date.now() > until) throw new Error("the fake phone saw nothing of the kind in time");
      await new Promise((next) => setTimeout(next, 20));
    }
  }

  stop(): void {
    this.child.stdin!.end();
    this.child.kill("SIGTERM");
  }
}

let rig: ChildProcess | undefined;
let rigPort = 0;
let phone: FakePhone | undefined;
let program: Program | undefined;
let browser: Browser | undefined;
let page: Page | undefined;
let folder = "";

const keyed = async () => (await rigCommand(rigPort, "t")).trim() === "1";

/** Push-to-talk sampled every 20 ms until it reads `on`; ms since `from`, or null after `limitMs`. */
async function pttReads(on: boolean, from: number, limitMs: number): Promise<number | null> {
  for (;;) {
    if ((await keyed()) === on) return Date.now() - from;
    if (Date.now() - from > limitMs) return null;
    await new Promise((next) => setTimeout(next, 20));
  }
}

describe.skipIf(!process.env.WYR_AUDIO_SERVER)("a phone on the air", () => {
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), "wyr-e2e-phone-air-"));
    execFileSync(modemToolPath, ["synth", "--freq", "1200", "--snr", "-8", ...CQ.split(" "), join(folder, "slot.wav")]);
    phone = new FakePhone(folder);
    const ready = await phone.next((l) => l.event === "ready", 10_000);
    ({ rig, port: rigPort } = await startRig(DIAL_HZ));
    const home = temporaryHome({
      station: { call: "W9XYZ", grid: "EN37" },
      audio: { auto_start: true, input: "", output: "" },
      radio: { connection: "rigctld", rigctld_port: rigPort, ptt: "cat", auto_connect: true },
      decoder: { depth: "fast", passes: 1, coherent: 1, align_full: 0, subtract: false, align_tries: 1, osd_order: 0, osd_candidates: 0, ap: false, ap_calls: 0, ap_pairs: 0, ap_top: 0, ap_candidates: 0 },
      alerts: { sound: false, desktop_notify: false },
      advanced: { usage_stats: false },
    });
    const data = join(home, ".local/share/com.quorvane.wyrdecoder");
    mkdirSync(data, { recursive: true });
    // Linked to an account already: the program fetches the relay's token with this secret.
    writeFileSync(join(data, "wyr_app.json"), JSON.stringify({ device_id: "", keypair_secret: "", decoder_secret: "e2e-decoder-secret", paired: [], relay_url: ready.relay_url, account_email: "op@example.org" }));
    // It hears the test sink and transmits into another, so it never decodes itself.
    program = await startProgram({ home, env: { SSL_CERT_FILE: ready.ca_file!, PULSE_SINK: "wyr_air_a", PULSE_SOURCE: "wyr_test.monitor" } });
    browser = await openBrowser();
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1500, height: 950 });
    await page.goto(pageAddress(program.address));
    await page.locator(".rail").waitFor({ timeout: 20_000 });
    await page.getByTestId("qso-strip").getByRole("button", { name: "Tune" }).waitFor({ timeout: 30_000 });
  });

  afterAll(async () => {
    phone?.stop();
    await browser?.close();
    await program?.stop();
    if (program) removeHome(program.home);
    rig?.kill("SIGTERM");
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("keys the rig for a phone's call and unkeys it when any part of the phone's leave ends", async () => {
    const p = page!;
    const fake = phone!;
    await p.locator(".rail .rail-item", { hasText: /^WYR Remote$/ }).click();
    await p.getByLabel("Enable WYR Remote").check();
    await p.getByLabel("Allow transmit from the phone").check();
    await expect.poll(() => p.getByTestId("phone-status").textContent(), { timeout: 20_000 }).toBe("Connected");
    await p.getByRole("button", { name: "Pair a phone" }).click();
    const code = p.getByRole("img", { name: "Pairing code" });
    await code.waitFor();
    mkdirSync(resultsDir, { recursive: true });
    const shot = join(resultsDir, "wyr-remote-on-air-pairing.png");
    writeFileSync(shot, await p.locator("main.view").screenshot());
    fake.send(`pair ${execFileSync("zbarimg", ["-q", "--raw", shot], { encoding: "utf8" }).trim()}`);
    const paired = await fake.next((l) => l.event === "paired", 10_000);
    expect(paired.reply?.ok).toBe(true);
    // Back on the operating view, where the QSO strip's Halt is.
    await p.locator(".view-head button", { hasText: "Close" }).click();
    await p.getByTestId("qso-strip").waitFor();

    // The CQ reaches the phone in a cycle of decodes; a slot whose sound started late is not
    // decoded, so a second play covers a slow start.
    type Decode = { id: number; from_call: string | null; message: string; audio_hz: number };
    const heard = (l: PhoneLine) => l.message?.type === "cycle" && (l.message.decodes as Decode[]).some((d) => d.message === CQ);
    let cycle: PhoneLine | undefined;
    for (let attempt = 0; attempt < 2 && !cycle; attempt++) {
      await playAtNextSlot(join(folder, "slot.wav"));
      cycle = await fake.next(heard, 30_000).catch(() => undefined);
    }
    expect(cycle).toBeDefined();
    const decode = (cycle!.message!.decodes as Decode[]).find((d) => d.message === CQ)!;
    expect(decode.from_call).toBe("K1ABC");

    /** The phone arms for `armSecs`, heartbeats and calls; resolves with the time the rig is keyed. */
    const keyForThePhone = async (armSecs: number) => {
      fake.send(`arm ${armSecs}`);
      fake.send("beats on");
      fake.send(`call K1ABC ${decode.id} ${decode.audio_hz}`);
      // The answer goes out in the CQ's opposite slot: within two slots.
      const from = Date.now();
      expect(await pttReads(true, from, 2 * SLOT_MS + 3_000), "the rig is not keyed for the phone").not.toBeNull();
      return Date.now();
    };
    const figures: Record<string, number> = {};
    // Unkeyed within `boundMs` of `from`, and not before `earliestMs`.
    const unkeyed = async (name: string, from: number, boundMs: number, earliestMs = 0) => {
      const ms = await pttReads(false, from, boundMs + 2_000);
      expect(ms, `${name}: the rig stays keyed`).not.toBeNull();
      figures[name] = ms!;
      expect(ms!, name).toBeLessThanOrEqual(boundMs);
      expect(ms!, `${name}: unkeyed too soon`).toBeGreaterThanOrEqual(earliestMs);
    };

    const firstKeyed = await keyForThePhone(120);
    await p.screenshot({ path: join(resultsDir, "wyr-remote-on-air-keyed.png") });
    fake.send("beats off");
    const stopped = fake.lines.length;
    await fake.next((l) => l.event === "beats", 2_000, stopped);
    // A heartbeat under way as they stopped is printed a moment later.
    await new Promise((next) => setTimeout(next, 100));
    const beats = fake.lines.filter((l) => l.event === "sent" && l.message?.type === "heartbeat");
    // The last heartbeat still counts for its 6 s; it was read here a moment after it was sent.
    await unkeyed("heartbeats stopped", beats[beats.length - 1].at, HEARTBEAT_BOUND_MS + OTHER_BOUND_MS, 5_900);

    // An arming that runs out 3 s into the next transmission (they come every other slot) that
    // the call still has time to reach.
    const txSlot = firstKeyed - (firstKeyed % SLOT_MS);
    const nextTx = txSlot + Math.ceil((Date.now() + 4_000 - txSlot) / (2 * SLOT_MS)) * 2 * SLOT_MS;
    const armSecs = Math.ceil((nextTx + 3_000 - Date.now()) / 1000);
    const deadline = Date.now() + armSecs * 1000;
    await keyForThePhone(armSecs);
    expect(Date.now()).toBeLessThan(deadline);
    await unkeyed("arming deadline", deadline, OTHER_BOUND_MS, -100);

    await keyForThePhone(120);
    fake.send("halt");
    await unkeyed("relay halt", Date.now(), OTHER_BOUND_MS);

    await keyForThePhone(120);
    const halted = Date.now();
    await p.getByTestId("qso-strip").getByRole("button", { name: "Halt" }).click();
    await unkeyed("operator Halt", halted, OTHER_BOUND_MS);

    await keyForThePhone(120);
    fake.send("drop");
    await unkeyed("relay dropped", Date.now(), OTHER_BOUND_MS);
    fake.send("beats off");

    console.log(Object.entries(figures).map(([name, ms]) => `${name} -> PTT off: ${ms} ms`).join("\n"));
  }, 240_000);
});
