import { describe, expect, it } from "vitest";
import { SupportCallError } from "./commands";
import { carrying, commandRecorder, describeArguments } from "../../app/testPage";

describeArguments([
  ["support package", (c) => c.supportSavePackage("bug", "s", "b", "d", "u", "shot.png", "iVBO", [["k", "v"]]),
    "support_save_package",
    { category: "bug", subject: "s", body: "b", deviceInfo: "d", uiText: "u", shotName: "shot.png", shotB64: "iVBO", extra: [["k", "v"]] }],
]);

describe("answers and failures", () => {
  it.each([
    [{ tickets: [{ id: 7 }] }, [{ id: 7 }]],
    [{}, []],
    [{ tickets: null }, []],
  ])("lists tickets from %o", async (answer, tickets) => {
    const { commands } = commandRecorder(() => Promise.resolve(answer));
    await expect(commands.supportList()).resolves.toEqual(tickets);
  });

  it.each<[string, unknown, { message: string; offline: boolean }]>([
    ["plain text", "Pair a phone first so we know who you are.",
      { message: "Pair a phone first so we know who you are.", offline: false }],
    ["offline object", { offline: true, message: "can't reach the server" }, { message: "can't reach the server", offline: true }],
    ["message only", { message: "Ticket not found." }, { message: "Ticket not found.", offline: false }],
    ["carried object", carrying({ offline: true, message: "timed out" }), { message: "timed out", offline: true }],
  ])("support failure: %s", async (_label, rejection, expected) => {
    const { commands } = commandRecorder(() => Promise.reject(rejection));
    for (const call of [() => commands.supportGet(7), () => commands.supportUploadText(7, "a.txt", "x")]) {
      const error = await call().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(SupportCallError);
      const { message, offline } = error as SupportCallError;
      expect({ message, offline }).toEqual(expected);
    }
  });
});
