// Starts the built program headless on a free port and opens the system's Chromium.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { chromium, type BrowserContext } from "playwright-core";

const programPath = resolve(process.env.WYR_DECODER_BIN ?? fileURLToPath(new URL("../../../build/desktop/app/wyr-decoder", import.meta.url)));

export interface Program {
  address: URL;
  token: string;
  stop(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

export async function startProgram(): Promise<Program> {
  const port = await freePort();
  const child: ChildProcess = spawn(programPath, ["--headless", "--port", String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const line = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error("the program printed no address within 20 s")), 20_000);
    child.once("error", fail);
    child.once("exit", (code) => fail(new Error(`the program ended early (exit code ${code})`)));
    createInterface({ input: child.stdout! }).once("line", (text) => {
      clearTimeout(timer);
      done(text);
    });
  });
  const address = new URL(line);
  const token = new URLSearchParams(address.hash.slice(1)).get("token") ?? "";
  return {
    address,
    token,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) return done();
        child.once("exit", () => done());
        child.kill("SIGTERM");
      }),
  };
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

// Always the system's Chromium, never a downloaded browser, with a profile of its own.
export async function openBrowser(): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "wyr-e2e-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
