import { request } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, removeHome, startProgram, type Browser, type Program } from "./program";
import { watchBridge } from "./shell";

let program: Program;
let browser: Browser;

beforeAll(async () => {
  program = await startProgram();
  browser = await openBrowser();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
  if (program) removeHome(program.home);
});

function bridgeUrl(token: string) {
  return `ws://${program.address.host}/bridge?token=${token}`;
}

// Opens a WebSocket inside the page; "open" or "refused".
async function tryBridge(page: import("playwright-core").Page, url: string) {
  return page.evaluate(
    (target) =>
      new Promise<string>((done) => {
        const ws = new WebSocket(target);
        ws.onopen = () => {
          ws.close();
          done("open");
        };
        ws.onclose = () => done("refused");
      }),
    url,
  );
}

// The status the program answers to a WebSocket upgrade request: 101 switches, 403 refuses.
function upgradeStatus(token: string, origin: string): Promise<number> {
  return new Promise((done, fail) => {
    const req = request({
      host: "127.0.0.1",
      port: Number(program.address.port),
      path: `/bridge?token=${token}`,
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
        Origin: origin,
      },
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      done(res.statusCode ?? 0);
    });
    req.on("response", (res) => {
      res.resume();
      done(res.statusCode ?? 0);
    });
    req.on("error", fail);
    req.end();
  });
}

describe("the page and the back end", () => {
  it("gets the back end's answer to the page's heartbeat", async () => {
    const page = await browser.context.newPage();
    const frames = watchBridge(page);
    await page.goto(program.address.href);
    await expect.poll(() => frames.answered.get("ui_alive"), { timeout: 20_000 }).toEqual([0]);
    await page.close();
  });

  it("refuses a WebSocket with a wrong token, and one from a foreign origin", async () => {
    const wrong = program.token.replace(/.$/, (c) => (c === "0" ? "1" : "0"));
    const ownPage = await browser.context.newPage();
    await ownPage.goto(program.address.href);
    expect(await tryBridge(ownPage, bridgeUrl(program.token))).toBe("open");
    expect(await tryBridge(ownPage, bridgeUrl(wrong))).toBe("refused");
    expect(await tryBridge(ownPage, bridgeUrl(""))).toBe("refused");

    // A page of another site that somehow learnt the token still gets nowhere.
    const foreign = await browser.context.newPage();
    await foreign.route("http://foreign.test/**", (route) =>
      route.fulfill({ contentType: "text/html", body: "<!doctype html><title>foreign</title>" }),
    );
    await foreign.goto("http://foreign.test/");
    expect(await tryBridge(foreign, bridgeUrl(program.token))).toBe("refused");

    // What the program itself answers, whatever the browser does first.
    const own = `http://${program.address.host}`;
    expect(await upgradeStatus(program.token, own)).toBe(101);
    expect(await upgradeStatus(wrong, own)).toBe(403);
    expect(await upgradeStatus(program.token, "http://foreign.test")).toBe(403);
    await ownPage.close();
    await foreign.close();
  });
});
