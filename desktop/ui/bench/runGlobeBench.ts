// The globe bench: serves the bench page, opens it in the system's Chromium and prints how long
// the turning globe takes to draw a frame with 600 points and 60 lines (median, 99th, worst).
// Run from desktop/ui: npm run bench:globe [-- points=600 lines=60 frames=600 dpr=1]

import { chromium } from "playwright-core";
import { createServer } from "vite";
import { fileURLToPath } from "node:url";
import type { GlobeBenchResult } from "./globeBench";

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.split("=") as [string, string]));
const query = new URLSearchParams({ points: args.points ?? "600", lines: args.lines ?? "60", frames: args.frames ?? "600" });
const dpr = Number(args.dpr ?? "1");

const root = fileURLToPath(new URL("..", import.meta.url));
const server = await createServer({ root, logLevel: "error", server: { host: "127.0.0.1", port: 0 } });
await server.listen();
const address = server.httpServer!.address() as { port: number };
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-background-timer-throttling"] });
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 860 }, deviceScaleFactor: dpr });
  await page.goto(`http://127.0.0.1:${address.port}/bench/globe.html?${query}`);
  await page.waitForFunction(() => window.__globeBench !== undefined, null, { timeout: 120_000, polling: 500 });
  const result: GlobeBenchResult = await page.evaluate(() => window.__globeBench!);
  console.log(JSON.stringify(result, null, 2));
} finally {
  await browser.close();
  await server.close();
}
