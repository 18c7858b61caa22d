import { describe, expect, it } from "vitest";
import { createDemoTransport } from "../../app/demoBridge";
import { createSupportCommands, SupportCallError } from "./commands";

const NO_STORAGE = { getItem: () => null, setItem: () => undefined };
const LOADED_MS = 1_766_000_000_000;

function demo(online = true) {
  let now = LOADED_MS;
  const c = createSupportCommands(createDemoTransport({ storage: NO_STORAGE, download: () => undefined, now: () => now, online: () => online }));
  return { c, later: (s: number) => void (now += s * 1000) };
}

describe("the demo's tickets", () => {
  it("lists the sample without its text, files and notes, and gets it whole", async () => {
    const { c } = demo();
    const loaded = LOADED_MS / 1000;
    expect(await c.supportList()).toEqual([
      { id: 7, subject: "Waterfall freezes after an hour", category: "bug", status: "in_progress", source: "decoder", created_at: loaded - 86400, updated_at: loaded - 3600 },
    ]);
    expect(await c.supportGet(7)).toMatchObject({ notes: [{ author: "admin", at: loaded - 3600 }], files: [{ name: "decoder-log.txt", size: 48213 }] });
  });

  it("refuses an unknown ticket as the service would", async () => {
    const error = (await demo().c.supportGet(8).catch((e: unknown) => e)) as SupportCallError;
    expect([error instanceof SupportCallError, error.message, error.offline]).toEqual([true, "Ticket not found.", false]);
  });

  it("refuses a new ticket while the browser is offline", async () => {
    const { c } = demo(false);
    const error = (await c.supportCreate("bug", "abc", "0123456789", "d").catch((e: unknown) => e)) as SupportCallError;
    expect([error.message, error.offline]).toEqual(["can't reach the server (you are offline)", true]);
    expect(await c.supportList()).toHaveLength(1);
  });

  it("puts a new ticket in front and keeps replies", async () => {
    const { c, later } = demo();
    later(60);
    const id = await c.supportCreate("question", "Which band?", "Which band is best at night?", "dropped");
    await c.supportReply(id, "Thanks");
    await c.supportReply(99, "nobody");
    expect(id).toBe(8);
    expect((await c.supportList()).map((t) => t.id)).toEqual([8, 7]);
    const t = await c.supportGet(8);
    expect(t).toMatchObject({ status: "submitted", created_at: LOADED_MS / 1000 + 60, files: [] });
    expect(t).not.toHaveProperty("deviceInfo");
    expect(t.notes).toEqual([{ at: LOADED_MS / 1000 + 60, author: "user", body: "Thanks" }]);
  });
});
