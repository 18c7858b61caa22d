// Test helpers that speak to the program from inside a page of its origin, over a connection
// of their own, and that watch what the page's own bridge sends and receives.
import type { Page } from "playwright-core";
import type { Browser, Program } from "./program";

/** One call over a fresh WebSocket labelled "e2e-driver"; answers {ok} or {err}. */
export function shellCall(page: Page, token: string, cmd: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    ({ token, cmd, args }) =>
      new Promise<{ ok?: unknown; err?: unknown }>((done, fail) => {
        const ws = new WebSocket(`ws://${location.host}/bridge?token=${token}&label=e2e-driver`);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd, args }));
        ws.onmessage = (ev) => {
          const msg = JSON.parse(String(ev.data));
          if (msg.id !== 1) return;
          ws.close();
          done("err" in msg ? { err: msg.err } : { ok: msg.ok });
        };
        ws.onerror = () => fail(new Error("the driver connection failed"));
      }),
    { token, cmd, args },
  );
}

export interface Frames {
  /** Command names the page's bridge sent, in order. */
  sent: string[];
  /** Ids of calls that were answered, by command name. */
  answered: Map<string, unknown[]>;
  /** Events pushed to the page, by name. */
  events: string[];
  /** The same events with their payloads. */
  pushed: { event: string; payload: unknown }[];
}

/** Records the frames of the page's bridge connection (not of the driver's). */
export function watchBridge(page: Page): Frames {
  const frames: Frames = { sent: [], answered: new Map(), events: [], pushed: [] };
  page.on("websocket", (ws) => {
    if (!ws.url().includes("/bridge") || ws.url().includes("label=e2e-driver")) return;
    const names = new Map<number, string>();
    ws.on("framesent", ({ payload }) => {
      const msg = JSON.parse(String(payload));
      if (typeof msg.cmd !== "string") return;
      names.set(msg.id, msg.cmd);
      frames.sent.push(msg.cmd);
    });
    ws.on("framereceived", ({ payload }) => {
      const msg = JSON.parse(String(payload));
      if (typeof msg.event === "string") {
        frames.events.push(msg.event);
        frames.pushed.push({ event: msg.event, payload: msg.payload });
      } else if (names.has(msg.id)) {
        const cmd = names.get(msg.id)!;
        frames.answered.set(cmd, [...(frames.answered.get(cmd) ?? []), "ok" in msg ? msg.ok : { err: msg.err }]);
      }
    });
  });
  return frames;
}

/** The page of the program's address, with its launch token. */
export function pageAddress(address: URL, query = ""): string {
  return `${address.origin}/${query}${address.hash}`;
}

/** The program's page in a new tab of `browser` at `size`, once its frame is drawn. */
export async function openProgramPage(browser: Browser, program: Program, size: { width: number; height: number }): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize(size);
  await page.goto(pageAddress(program.address));
  await page.locator(".rail").waitFor({ timeout: 20_000 });
  return page;
}
