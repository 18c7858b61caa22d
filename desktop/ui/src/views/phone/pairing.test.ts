import { describe, expect, it } from "vitest";
import { DEFAULT_SNAPSHOT } from "./commands";
import { CODE_ENDED, codeEnding, countdownText, linkStatus, pairingSvg, phonesLine, secondsLeft } from "./pairing";

const phone = (app_device_id: string, name = "Pixel") => ({ app_device_id, name });

describe("status and phones", () => {
  it.each([
    ["connected", "Connected", "accent"],
    ["suspended", "The account is suspended", "red"],
    ["unreachable", "Can't reach the account server, retrying", "amber"],
    ["something new", "Offline", "dim"],
  ])("%s", (state, text, tone) => {
    expect(linkStatus(state)).toEqual({ text, tone });
  });

  it.each<[string, Partial<typeof DEFAULT_SNAPSHOT>, string]>([
    ["none", {}, "None paired · Controlling: Nobody"],
    ["two, one online, a controller with its name", { paired: [phone("a"), phone("b")], phone_online: true, controller: "a", controller_name: "Pixel" }, "2 paired, online · Controlling: Pixel"],
    ["a controller without a name", { paired: [phone("a")], controller: "a", controller_name: "" }, "1 paired · Controlling: a"],
  ])("phones line: %s", (_label, over, line) => {
    expect(phonesLine({ ...DEFAULT_SNAPSHOT, ...over })).toBe(line);
  });
});

describe("a shown code", () => {
  it.each([[600, "10:00"], [599, "9:59"], [5, "0:05"], [0, "0:00"]])("%i s read %s", (secs, text) => {
    expect(countdownText(secs)).toBe(text);
  });

  it("counts whole seconds to the nearest, never below 0", () => {
    expect([secondsLeft(10_000, 0), secondsLeft(10_000, 9_400), secondsLeft(10_000, 9_600), secondsLeft(10_000, 12_000)]).toEqual([10, 1, 0, 0]);
  });

  const code = { phonesAtStart: ["a", "b"], expiryMs: 600_000, secondsLeft: 300 };
  it.each<[string, Partial<typeof code>, { paired?: ReturnType<typeof phone>[]; pairing_open?: boolean }, number, string | null]>([
    ["waits while nothing happens", {}, { paired: [phone("a"), phone("b")], pairing_open: true }, 300_000, null],
    ["names the new phone", {}, { paired: [phone("a"), phone("c", "Moto")], pairing_open: false }, 300_000, "Paired with Moto."],
    ["keeps the code when a phone is removed", {}, { paired: [phone("a")], pairing_open: true }, 300_000, null],
    ["keeps the code when the window closes before the expiry", {}, { paired: [], pairing_open: false }, 300_000, null],
    ["ends when the window closed after the expiry", {}, { paired: [], pairing_open: false }, 600_000, CODE_ENDED],
    ["ends at 0:00", { secondsLeft: 0 }, { paired: [], pairing_open: true }, 599_800, CODE_ENDED],
  ])("%s", (_label, over, snap, now, message) => {
    expect(codeEnding({ ...code, ...over }, { paired: snap.paired ?? [], pairing_open: snap.pairing_open ?? true }, now)).toBe(message);
  });
});

describe("the pairing code picture", () => {
  it("is black on white with a quiet zone of 4 modules, scaled to its box", () => {
    const text = JSON.stringify({ v: 1, device_id: "d".repeat(36), callsign: "DL1ÄBC", claim_code: "0".repeat(32) });
    const svg = pairingSvg(text);
    const side = Number(/viewBox="0 0 (\d+) \1"/.exec(svg)?.[1]);
    const cells = [...svg.matchAll(/M(\d+) (\d+)h1v1h-1z/g)].map((m) => [Number(m[1]), Number(m[2])]);
    expect(svg).toMatch(/^<svg [^>]*width="280" height="280"/);
    expect(svg).toContain('<rect width="' + side + '" height="' + side + '" fill="#ffffff"/>');
    expect(svg).toContain('fill="#000000"');
    // A symbol is 17 + 4 × version modules wide; the finder patterns reach the symbol's corners.
    expect((side - 8 - 17) % 4).toBe(0);
    expect(Math.min(...cells.flat())).toBe(4);
    expect(Math.max(...cells.flat())).toBe(side - 5);
  });
});
