// The waterfall bench: serves the bench page, opens it in the system's Chromium at full HD width
// and prints how long drawing a row takes (median and worst over 600 rows at five rows a second).
// Run from desktop/ui: npm run bench:waterfall [-- rows=600 interval=200 dpr=1]

import { chromium } from "playwright-core";
import { createServer } from "vite";
import { fileURLToPath } from "node:url";
import type { BenchResult } from "./waterfallBench";

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.split("=") as [string, string]));
const rows = args.rows ?? "600";
const interval = args.interval ?? "200";
const dpr = Number(args.dpr ?? "1");

const root = fileURLToPath(new URL("..", import.meta.url));
const server = await createServer({ root, logLevel: "error", server: { host: "127.0.0.1", port: 0 } });
await server.listen();
const address = server.httpServer!.address() as { port: number };
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--enable-precise-memory-info", "--disable-background-timer-throttling"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: dpr });
  await page.goto(`http://127.0.0.1:${address.port}/bench/waterfall.html?rows=${rows}&interval=${interval}`);
  const timeout = Number(rows) * Number(interval) + 60_000;
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout, polling: 500 });
  const result: BenchResult = await page.evaluate(() => window.__bench!);
  console.log(JSON.stringify(result, null, 2));
} finally {
  await browser.close();
  await server.close();
}
