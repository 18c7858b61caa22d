// The WSJT-X UDP output as a logging program follows it, against Debian's udp_daemon (from the
// wsjtx package, run as a black box that prints what it hears): with UDP output on and reception
// never started, the program makes itself known once the page is up, tells the rig's move to
// another band (hamlib's dummy rig behind rigctld), forwards a contact logged from the form, and
// its end removes it at once through its Close.
import { spawn, type ChildProcess } from "node:child_process";
import { createSocket } from "node:dgram";
import { existsSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, removeHome, startProgram, temporaryHome, TEST_SETTINGS, type Browser, type Program } from "./program";
import { rigCommand, startRig } from "./rigctld";
import { openProgramPage } from "./sharedProgram";

const UDP_DAEMON = "/usr/bin/udp_daemon";
const ID = "WYR e2e";

function freeUdpPort(): Promise<number> {
  return new Promise((done, fail) => {
    const socket = createSocket("udp4");
    socket.once("error", fail);
    socket.bind(0, "127.0.0.1", () => {
      const { port } = socket.address();
      socket.close(() => done(port));
    });
  });
}

// Whether a socket of this machine has bound UDP `port` (udp_daemon listens on IPv6 too).
function udpPortBound(port: number): boolean {
  const suffix = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  return ["/proc/net/udp", "/proc/net/udp6"].some((table) =>
    readFileSync(table, "utf8")
      .split("\n")
      .slice(1)
      .some((line) => line.trim().split(/\s+/)[1]?.endsWith(suffix)),
  );
}

async function waitUntil(done: () => boolean, what: string, limitMs = 20_000): Promise<void> {
  for (const until = Date.now() + limitMs; !done(); ) {
    if (Date.now() > until) throw new Error(`${what} within ${limitMs / 1000} s`);
    await new Promise((wake) => setTimeout(wake, 50));
  }
}

let daemon: ChildProcess | undefined;
let rig: { rig: ChildProcess; port: number } | undefined;
let heard = "";
let program: Program | undefined;
let browser: Browser | undefined;
let page: Page;
const SLOW = { timeout: 20_000 };

describe.skipIf(!existsSync(UDP_DAEMON))("the WSJT-X output, heard by udp_daemon", () => {
  beforeAll(async () => {
    const port = await freeUdpPort();
    daemon = spawn(UDP_DAEMON, ["-p", String(port)], { stdio: ["ignore", "pipe", "pipe"] });
    daemon.stdout!.on("data", (chunk: Buffer) => void (heard += chunk.toString()));
    daemon.stderr!.on("data", (chunk: Buffer) => void (heard += chunk.toString()));
    await waitUntil(() => udpPortBound(port), "udp_daemon never listened");
    rig = await startRig(14_074_000);
    const home = temporaryHome({
      ...TEST_SETTINGS,
      station: { call: "G4ABC", grid: "IO91WM" },
      radio: { connection: "rigctld", rigctld_port: rig.port, ptt: "cat", auto_connect: true },
      reporting: { udp: true, udp_host: "127.0.0.1", udp_port: port, udp_id: ID },
    });
    program = await startProgram({ home });
    browser = await openBrowser();
    page = await openProgramPage(browser, program, { width: 1500, height: 950 });
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    if (program) removeHome(program.home);
    daemon?.kill("SIGTERM");
    rig?.rig.kill("SIGTERM");
  });

  it("makes itself known with reception stopped", async () => {
    await expect.poll(() => heard, SLOW).toContain(`Discovered WSJT-X instance: ${ID}`);
    await expect.poll(() => heard, SLOW).toContain("Mode changed to FT8");
    await expect.poll(() => heard, SLOW).toContain("Dial frequency changed to 14074000");
  });

  it("tells the radio's move to another band", async () => {
    expect(await rigCommand(rig!.port, "F 7074000")).toContain("RPRT 0");
    await expect.poll(() => heard, SLOW).toContain("Dial frequency changed to 7074000");
  });

  it("forwards a contact logged while reception was never started", async () => {
    await page.locator(".rail-item", { hasText: "Log" }).click();
    await page.getByRole("button", { name: "Add contact" }).click();
    const form = page.locator("form.log-add");
    await form.getByLabel("Call").fill("dl1abc");
    await form.getByLabel("Grid").fill("jo62");
    await form.getByLabel("Freq kHz").fill("7074");
    await form.getByLabel("Mode").selectOption("FT8");
    await form.getByRole("button", { name: "Log contact" }).click();
    await expect.poll(() => heard, SLOW).toContain("Logged DL1ABC grid: JO62");
    // The Logged ADIF message carries the log's own record (field names in either case).
    await expect.poll(() => heard, SLOW).toMatch(/<call:6>DL1ABC /i);
  });

  it("says Close when the program ends, long before udp_daemon would give up on its silence", async () => {
    expect(heard).not.toContain("Removed");
    await program!.stop();
    // udp_daemon drops a silent client after about 30 s; 10 s is the Close's doing.
    await expect.poll(() => heard, { timeout: 10_000 }).toContain(`Removed WSJT-X instance: ${ID}`);
  });
});
