// The maker's site as a local HTTPS server with a CA made for this test: the update dialog for
// a newer version, the usage ping at start, and the health view's internet row and system
// figures.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startProgram } from "./program";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress } from "./shell";

interface Seen {
  method: string;
  url: string;
  agent: string;
  body: string;
}

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
const folder = mkdtempSync(join(tmpdir(), "wyr-e2e-site-"));
const seen: Seen[] = [];
let site: Server;
// What the maker's JSON API publishes for this program.
let served: object = { slug: "decoder", version: "9.1.0", notes: "Shown only to those who run 9.1.0" };
let port = 0;

beforeAll(async () => {
  mkdirSync(resultsDir, { recursive: true });
  // A CA of the test's own and a leaf it signs for 127.0.0.1, whose address the extension file
  // names.
  writeFileSync(join(folder, "site.ext"), "subjectAltName=IP:127.0.0.1\n");
  const run = (...args: string[]) => execFileSync("openssl", args, { cwd: folder, stdio: "ignore" });
  run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=WYR e2e CA", "-keyout", "ca.key", "-out", "ca.pem");
  run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "site.key", "-out", "site.csr");
  run("x509", "-req", "-in", "site.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "1", "-extfile", "site.ext", "-out", "site.pem");
  site = createServer({ cert: readFileSync(join(folder, "site.pem")), key: readFileSync(join(folder, "site.key")) }, (req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      seen.push({ method: req.method ?? "", url: req.url ?? "", agent: req.headers["user-agent"] ?? "", body });
      if (req.url === "/wp-json/wyr/v1/updates/decoder") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify([served]));
      } else {
        res.writeHead(404).end();
      }
    });
  });
  await new Promise<void>((done) => site.listen(0, "127.0.0.1", done));
  port = (site.address() as { port: number }).port;
});

afterAll(async () => {
  if (site) await new Promise<void>((done) => site.close(() => done()));
  rmSync(folder, { recursive: true, force: true });
});

const siteEnv = () => ({
  SSL_CERT_FILE: join(folder, "ca.pem"),
  WYR_SERVICE_ENDPOINTS: `maker_web=https://127.0.0.1:${port},internet_check=https://127.0.0.1:9`,
});
const shared = sharedProgramAndBrowser(() => ({ env: siteEnv() }));

describe("the maker's site", () => {
  it("offers a newer version, pings once at start, and shows the connection and the PC's figures", async () => {
    const page = await shared.browser.context.newPage();
    await page.goto(pageAddress(shared.program.address));
    const dialog = page.locator(".modal", { hasText: "Update available" });
    await expect.poll(() => dialog.isVisible(), { timeout: 20_000 }).toBe(true);
    expect(await dialog.textContent()).toContain("A new version (9.1.0) of WYR Decoder is available.");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Install now");
    await page.screenshot({ path: `${resultsDir}update-dialog.png` });
    await dialog.locator("button", { hasText: "Install later" }).click();
    await expect.poll(() => dialog.isVisible()).toBe(false);
    expect(await page.locator("button.update").getAttribute("title")).toBe("Version 9.1.0 is available");

    await expect.poll(() => seen.some((s) => s.url === "/wp-json/wyr/v1/ping")).toBe(true);
    const sent = seen.find((s) => s.url === "/wp-json/wyr/v1/ping")!;
    expect(sent.method).toBe("POST");
    expect(sent.agent).toBe("QuorvaneDecoder/1.3.10");
    expect(JSON.parse(sent.body)).toMatchObject({ app: "decoder", version: "1.3.10", state: "start" });
    expect(seen.find((s) => s.url === "/wp-json/wyr/v1/updates/decoder")?.agent).toBe("WYRDecoder/decoder/1.3.10");

    await page.locator(".rail .rail-item", { hasText: "Health check" }).click();
    await expect.poll(() => page.locator('[data-testid="health-internet"]').textContent()).toMatch(/^Internet Connected for \d+ s · \d+ ms · no drop-outs this session$/);
    await expect.poll(() => page.locator(".health-list li", { hasText: /^Memory / }).textContent()).toMatch(/^Memory \d+\.\d of \d+\.\d in use \(\d+%\)$/);
    await expect.poll(() => page.locator(".health-list li", { hasText: /^This program / }).textContent()).toMatch(/^This program \d+\.\d% CPU · \d+ MB memory/);
    await page.screenshot({ path: `${resultsDir}health.png` });
    await page.close();
  });

  it("shows the running version's notes once, as text", async () => {
    served = { slug: "decoder", version: "1.3.10", notes: "<b>Faster</b> FT4\r\n\n  Fewer false decodes " };
    const program = await startProgram({ env: siteEnv() });
    try {
      const page = await shared.browser.context.newPage();
      await page.goto(pageAddress(program.address));
      const dialog = page.locator(".modal", { hasText: "What's new in WYR Decoder 1.3.10" });
      await expect.poll(() => dialog.isVisible(), { timeout: 20_000 }).toBe(true);
      expect(await dialog.locator(".whats-new p").allTextContents()).toEqual(["<b>Faster</b> FT4", "Fewer false decodes"]);
      expect(await dialog.locator(".whats-new b").count()).toBe(0);
      expect(await page.locator("button.update").count()).toBe(0);
      await dialog.locator("button", { hasText: "OK" }).click();
      expect(await page.evaluate(() => window.localStorage.getItem("wyr_whatsnew_seen"))).toBe("1.3.10");
      await page.reload();
      await page.locator(".rail").waitFor({ timeout: 20_000 });
      await expect.poll(() => seen.filter((s) => s.url === "/wp-json/wyr/v1/updates/decoder").length).toBeGreaterThanOrEqual(3);
      expect(await dialog.isVisible()).toBe(false);
      await page.close();
    } finally {
      await program.stop();
      removeHome(program.home);
    }
  });
});
