// Starts the built program headless on a free port and opens the system's Chromium.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { chromium, type BrowserContext } from "playwright-core";

const programPath = resolve(process.env.WYR_DECODER_BIN ?? fileURLToPath(new URL("../../../build/desktop/app/wyr-decoder", import.meta.url)));
/** The modem's developer program of the same build, which synthesises slots. */
export const modemToolPath = resolve(programPath, "../../../tools/qv-modem/qv-modem");

export interface Program {
  address: URL;
  token: string;
  port: number;
  /** The temporary home the program runs in. */
  home: string;
  /** Resolves with the exit code once the program has ended. */
  exited: Promise<number | null>;
  stop(): Promise<void>;
}

// The clock's automatic servers would be public ones: a test asks a loopback port that nothing
// answers, unless it brings its own server.
const NO_TIME_SERVER = "127.0.0.1:9";
// Likewise the connectivity check's public address: a loopback port that refuses, so no test
// reaches the internet; a test with its own fake names it here.
const NO_PUBLIC_ADDRESS = "internet_check=https://127.0.0.1:9";

export interface ProgramOptions {
  /** The same port again keeps the page's origin, and so its browser storage. */
  port?: number;
  /** A home of an earlier run, to start again on its files. */
  home?: string;
  env?: Record<string, string>;
}

/** What a test program starts with: reception waits for the test, so that a machine without a
 *  sound card shows no failures and restarts in the middle of other tests. */
export const TEST_SETTINGS = { audio: { auto_start: false } };

/** A fresh home with its own XDG folders, so a test never touches the user's files or program. */
export function temporaryHome(settings: object = TEST_SETTINGS): string {
  const home = mkdtempSync(join(tmpdir(), "wyr-e2e-home-"));
  for (const dir of [".config", ".local/share", ".cache", ".local/state"]) mkdirSync(join(home, dir), { recursive: true });
  mkdirSync(join(home, ".config", "com.quorvane.wyrdecoder"));
  writeFileSync(join(home, ".config", "com.quorvane.wyrdecoder", "settings.json"), JSON.stringify(settings));
  // The single-instance guard lives in the runtime folder: each test program has its own.
  mkdirSync(join(home, "runtime"), { mode: 0o700 });
  return home;
}

function homeEnv(home: string): Record<string, string> {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_RUNTIME_DIR: join(home, "runtime"),
  };
}

export function removeHome(home: string): void {
  rmSync(home, { recursive: true, force: true });
}

export function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

// The settings' passwords go to the session's secret service: a private session bus with a
// keyring in the temporary home keeps the user's own keyring out of reach (and works without one).
function privateSecretService(env: Record<string, string>): { address: string; stop(): void } {
  try {
    return startSecretService(env);
  } catch {
    // Without dbus-daemon or gnome-keyring-daemon: a bus that does not exist, so passwords
    // cannot be stored (saves report it) and the user's keyring is still out of reach.
    return { address: `unix:path=${join(env.HOME, "no-session-bus")}`, stop: () => undefined };
  }
}

function startSecretService(env: Record<string, string>): { address: string; stop(): void } {
  const base = { PATH: process.env.PATH ?? "/usr/bin:/bin", ...env };
  const [address, pid] = execFileSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], {
    env: base,
    encoding: "utf8",
  })
    .trim()
    .split("\n");
  const stop = () => process.kill(Number(pid), "SIGTERM");
  try {
    // An empty password makes no login keyring, and every secret stored would be lost.
    execFileSync("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--daemonize"], {
      env: { ...base, DBUS_SESSION_BUS_ADDRESS: address },
      input: "e2e",
      stdio: ["pipe", "ignore", "ignore"],
    });
  } catch (err) {
    stop();
    throw err;
  }
  // The keyring daemon ends with its bus.
  return { address, stop };
}

export async function startProgram(options: ProgramOptions = {}): Promise<Program> {
  const port = options.port ?? (await freePort());
  const home = options.home ?? temporaryHome();
  const env = homeEnv(home);
  const secrets = privateSecretService(env);
  const { DISPLAY: _display, WAYLAND_DISPLAY: _wayland, ...inherited } = process.env;
  const child: ChildProcess = spawn(programPath, ["--headless", "--port", String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...inherited, ...env, DBUS_SESSION_BUS_ADDRESS: secrets.address, WYR_TIME_SERVERS: NO_TIME_SERVER, WYR_SERVICE_ENDPOINTS: NO_PUBLIC_ADDRESS, ...options.env },
  });
  child.once("exit", () => secrets.stop());
  const exited = new Promise<number | null>((done) => {
    if (child.exitCode !== null) done(child.exitCode);
    else child.once("exit", (code) => done(code));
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
    port,
    home,
    exited,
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
