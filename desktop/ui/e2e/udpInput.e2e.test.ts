import { createSocket, type Socket } from "node:dgram";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { freePort, temporaryHome, TEST_SETTINGS } from "./program";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";
import { pageAddress, shellCall, watchBridge } from "./shell";

// WSJT-X datagrams written field by field from the message tables, as another decoding program
// sends them: magic, schema 2, type, id, then the message's fields, big-endian.
class Datagram {
  private parts: Buffer[] = [];
  constructor(type: number, id: string) {
    this.u32(0xadbccbda).u32(2).u32(type).text(id);
  }
  u8(v: number) { this.parts.push(Buffer.from([v])); return this; }
  bool(v: boolean) { return this.u8(v ? 1 : 0); }
  u32(v: number) { const b = Buffer.alloc(4); b.writeUInt32BE(v >>> 0); this.parts.push(b); return this; }
  i32(v: number) { const b = Buffer.alloc(4); b.writeInt32BE(v); this.parts.push(b); return this; }
  u64(v: number) { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(v)); this.parts.push(b); return this; }
  f64(v: number) { const b = Buffer.alloc(8); b.writeDoubleBE(v); this.parts.push(b); return this; }
  text(t: string) { const b = Buffer.from(t, "utf8"); this.u32(b.length); this.parts.push(b); return this; }
  utc(ms: number) { return this.u64(Math.floor(ms / 86_400_000) + 2_440_588).u32(ms % 86_400_000).u8(1); }
  get bytes() { return Buffer.concat(this.parts); }
}

const ID = "JTDX";
const heartbeat = () => new Datagram(0, ID).u32(3).text("2.2.159").text("abc").bytes;
// The program passes on a peer's status when it changes: a new Tx DF makes a new one.
const status = (txDf = 1500) =>
  new Datagram(1, ID).u64(14_074_000).text("FT8").text("").text("").text("FT8").bool(false).bool(false).bool(true)
    .u32(1200).u32(txDf).text("G4XYZ").text("IO91").text("").bool(false).text("").bool(false).u8(0).u32(20).u32(15).text("Default").text("").bytes;
const decode = (timeMs: number, message: string, df: number) =>
  new Datagram(2, ID).bool(true).u32(timeMs).i32(-8).f64(0.2).u32(df).text("~").text(message).bool(false).bool(false).bytes;
const qsoLogged = (now: number, call = "JA1XYZ") =>
  new Datagram(5, ID).utc(now).text(call).text("PM95").u64(14_074_000).text("FT8").text("-08").text("-12").text("")
    .text("").text("").utc(now - 60_000).text("").text("G4XYZ").text("IO91").text("").text("").text("").bytes;

let port: number;
let peer: Socket;
const received: Buffer[] = [];
let page: Page;

const send = (bytes: Buffer) => new Promise<void>((done) => peer.send(bytes, port, "127.0.0.1", () => done()));

const shared = sharedProgramAndBrowser(async () => {
  port = await freePort();
  peer = createSocket("udp4");
  peer.on("message", (m) => received.push(m));
  await new Promise<void>((done) => peer.bind(0, "127.0.0.1", done));
  const home = temporaryHome({
    ...TEST_SETTINGS,
    station: { call: "G4XYZ", grid: "IO91" },
    input: { source: "udp", udp_address: `127.0.0.1:${port}`, udp_auto_start: true, udp_import_qsos: true },
  });
  return { home };
});
beforeAll(async () => {
  page = await openProgramPage(shared.browser, shared.program, { width: 1500, height: 900 });
});

afterAll(() => peer?.close());

const pill = () => page.getByTestId("state-pill").textContent();
const typeOf = (m: Buffer) => m.readUInt32BE(8);

describe("the UDP input", () => {
  it("shows the peer's decodes, asks it to call a station, halts it and logs its contact once", async () => {
    await expect.poll(pill, { timeout: 15_000 }).toBe(`Waiting for JTDX / WSJT-X / MSHV on 127.0.0.1:${port}`);
    await send(heartbeat());
    await send(status());
    const slotMs = Math.floor(Date.now() / 15_000) * 15_000;
    await send(decode(slotMs % 86_400_000, "CQ JA1XYZ PM95", 1234));
    await send(decode(slotMs % 86_400_000, "K1ABC DL1XYZ -10", 800));
    await expect.poll(pill).toBe(`${ID} · 127.0.0.1:${port}`);
    const row = page.locator('[aria-label="Band Activity"] tr.decode', { hasText: "CQ JA1XYZ PM95" });
    await expect.poll(() => row.count(), { timeout: 10_000 }).toBe(1);
    await page.screenshot({ path: "test-results/udp-operate.png" });

    await row.dblclick();
    await expect.poll(() => received.filter((m) => typeOf(m) === 4).length).toBe(1);
    const reply = received.find((m) => typeOf(m) === 4)!;
    const expected = new Datagram(4, ID).u32(slotMs % 86_400_000).i32(-8).f64(0.2).u32(1234).text("~").text("CQ JA1XYZ PM95").bool(false).u8(0).bytes;
    expect(reply.equals(expected)).toBe(true);

    await page.getByRole("button", { name: "Halt", exact: true }).first().click();
    await expect.poll(() => received.filter((m) => typeOf(m) === 8).length).toBe(1);
    expect(received.find((m) => typeOf(m) === 8)!.equals(new Datagram(8, ID).bool(false).bytes)).toBe(true);

    await send(qsoLogged(Date.now()));
    await expect.poll(() => page.locator(".rail-item", { hasText: "Log" }).locator(".badge").textContent(), { timeout: 10_000 }).toBe("1");
  });

  it("says the peer went quiet half a minute after its last datagram", async () => {
    // The page's own clock jumps the half minute; the program keeps real time.
    const quiet = await shared.browser.context.newPage();
    await quiet.clock.install();
    await quiet.setViewportSize({ width: 1500, height: 900 });
    await quiet.goto(pageAddress(shared.program.address));
    await quiet.locator(".rail").waitFor({ timeout: 20_000 });
    // This second main window starts the input anew; a status sent until it shows the peer
    // does not depend on when that happens.
    let txDf = 1510;
    const shownAfterStatus = async () => {
      await send(status(txDf++));
      return quiet.getByTestId("state-pill").textContent();
    };
    await expect.poll(shownAfterStatus, { timeout: 10_000 }).toBe(`${ID} · 127.0.0.1:${port}`);
    // The last status sent may still be on its way and count as heard after a jump: each try
    // jumps the half minute again.
    const shownAfterSilence = async () => {
      await quiet.clock.fastForward(31_000);
      return quiet.getByTestId("state-pill").textContent();
    };
    await expect.poll(shownAfterSilence).toBe(`${ID} went quiet`);
    await expect.poll(shownAfterStatus).toBe(`${ID} · 127.0.0.1:${port}`);
    await quiet.close();
  });

  it("logs the peer's contact once while a pop-out window is open", async () => {
    const pop = await shared.browser.context.newPage();
    const popFrames = watchBridge(pop);
    await pop.goto(pageAddress(shared.program.address, "?popout=roster"));
    await pop.locator('[data-testid="popout-band"]').waitFor({ timeout: 20_000 });
    const logged = async () => {
      const { ok } = await shellCall(page, shared.program.token, "qso_list", { search: "VK2ABC", limit: 10, offset: 0 });
      return (ok as { total: number }).total;
    };
    expect(await logged()).toBe(0);

    await send(qsoLogged(Date.now(), "VK2ABC"));
    await expect.poll(() => popFrames.events.includes("udp-in-logged"), { timeout: 10_000 }).toBe(true);
    await expect.poll(logged, { timeout: 10_000 }).toBe(1);
    // The pop-out heard the contact too but left the logging to the main window.
    expect(popFrames.sent.filter((c) => c === "qso_add" || c === "log_qso")).toEqual([]);
    // A datagram sent after the contact reaches the pop-out after it.
    await send(status(1530));
    await expect.poll(() => popFrames.events.filter((e) => e === "udp-in-status").length).toBeGreaterThan(0);
    expect(await logged()).toBe(1);
    await pop.close();
  });
});
