import { request } from "node:http";
import { describe, expect, it } from "vitest";
import { sharedProgramAndBrowser } from "./sharedProgram";
import { watchBridge } from "./shell";

const shared = sharedProgramAndBrowser();

function bridgeUrl(token: string) {
  return `ws://${shared.program.address.host}/bridge?token=${token}`;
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
      port: Number(shared.program.address.port),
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
    const page = await shared.browser.context.newPage();
    const frames = watchBridge(page);
    await page.goto(shared.program.address.href);
    await expect.poll(() => frames.answered.get("ui_alive"), { timeout: 20_000 }).toEqual([0]);
    await page.close();
  });

  it("refuses a WebSocket with a wrong token, and one from a foreign origin", async () => {
    const wrong = shared.program.token.replace(/.$/, (c) => (c === "0" ? "1" : "0"));
    const ownPage = await shared.browser.context.newPage();
    await ownPage.goto(shared.program.address.href);
    expect(await tryBridge(ownPage, bridgeUrl(shared.program.token))).toBe("open");
    expect(await tryBridge(ownPage, bridgeUrl(wrong))).toBe("refused");
    expect(await tryBridge(ownPage, bridgeUrl(""))).toBe("refused");

    // A page of another site that somehow learnt the token still gets nowhere.
    const foreign = await shared.browser.context.newPage();
    await foreign.route("http://foreign.test/**", (route) =>
      route.fulfill({ contentType: "text/html", body: "<!doctype html><title>foreign</title>" }),
    );
    await foreign.goto("http://foreign.test/");
    expect(await tryBridge(foreign, bridgeUrl(shared.program.token))).toBe("refused");

    // What the program itself answers, whatever the browser does first.
    const own = `http://${shared.program.address.host}`;
    expect(await upgradeStatus(shared.program.token, own)).toBe(101);
    expect(await upgradeStatus(wrong, own)).toBe(403);
    expect(await upgradeStatus(shared.program.token, "http://foreign.test")).toBe(403);
    await ownPage.close();
    await foreign.close();
  });
});
