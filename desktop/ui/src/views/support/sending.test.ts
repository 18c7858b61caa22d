import { describe, expect, it } from "vitest";
import { SupportCallError } from "./commands";
import { failuresText, retryAttachments, savePackage, sendTicket, type Attachments, type TicketDraft } from "./sending";

const ALL: Attachments = { screenshot: true, logs: true, crash: true, diagnostics: true };
const PICTURE = { dataUrl: "data:image/png;base64,iVBO", b64: "iVBO", mime: "image/png", name: "screenshot.png" };

function draft(attach: Partial<Attachments> = {}, picture: TicketDraft["picture"] = PICTURE): TicketDraft {
  return { category: "bug", title: "  Freeze  ", text: "  It stops after an hour.  ", deviceLine: "WYR Decoder 1.3.10, Linux", attach: { ...ALL, ...attach }, picture };
}

/** Steps that record each call; `fail` names the calls that reject, with what. */
function recorder(fail: Record<string, unknown> = {}) {
  const calls: unknown[][] = [];
  const progress: (string | null)[] = [];
  const step =
    <T,>(name: string, answer: T) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
      return name in fail ? Promise.reject(fail[name]) : Promise.resolve(answer);
    };
  return {
    calls,
    progress,
    steps: {
      create: step("create", 41),
      uploadScreenshot: step("screenshot", undefined),
      uploadLog: step("log", undefined),
      uploadText: step("text", undefined),
      debugLog: () => Promise.resolve("debug"),
      crashLog: () => Promise.resolve("crash"),
      diagnostics: () => Promise.resolve("diag"),
      progress: (p: string | null) => progress.push(p),
      created: (id: number) => calls.push(["created", id]),
      save: step("save", "/home/op/Documents/WYR Decoder support/20261220_061500"),
    },
  };
}

describe("sending a ticket", () => {
  it("creates the ticket with trimmed texts, then uploads every attachment in order", async () => {
    const r = recorder();
    await expect(sendTicket(draft(), null, r.steps)).resolves.toEqual({ id: 41, failures: [] });
    expect(r.calls).toEqual([
      ["create", "bug", "Freeze", "It stops after an hour.", "WYR Decoder 1.3.10, Linux"],
      ["created", 41],
      ["screenshot", 41, "screenshot.png", "image/png", "iVBO"],
      ["log", 41, "debug"],
      ["text", 41, "crash-log.txt", "crash"],
      ["text", 41, "diagnostics.txt", "diag"],
    ]);
    expect(r.progress).toEqual([
      "Sending your ticket…", "Uploading the screenshot…", "Uploading the logs…", "Uploading the crash log…", "Uploading the diagnostics…", null,
    ]);
  });

  it("keeps going past failed uploads, lists them, and a retry sends only those to the same ticket", async () => {
    const r = recorder({ screenshot: new SupportCallError("picture too large", false), text: "disk full" });
    const first = await sendTicket(draft(), null, r.steps);
    expect(first.failures.map((f) => f.text)).toEqual(["screenshot (picture too large)", "crash log (disk full)", "diagnostics (disk full)"]);
    expect(failuresText(first.id, first.failures)).toBe(
      "Ticket #41 was sent, but screenshot (picture too large) and crash log (disk full) and diagnostics (disk full) did not upload.",
    );
    const again = recorder();
    await sendTicket({ ...draft(), attach: retryAttachments(first.failures) }, first.id, again.steps);
    expect(again.calls.map((c) => c.slice(0, 3))).toEqual([["screenshot", 41, "screenshot.png"], ["text", 41, "crash-log.txt"], ["text", 41, "diagnostics.txt"]]);
  });

  it.each<[string, Partial<Attachments>, TicketDraft["picture"], string[]]>([
    ["switched off", { screenshot: false, crash: false }, PICTURE, ["log", "text"]],
    ["a screenshot switch without a picture", {}, null, ["log", "text", "text"]],
  ])("uploads nothing %s", async (_label, attach, picture, uploads) => {
    const r = recorder();
    await sendTicket(draft(attach, picture), 41, r.steps);
    expect(r.calls.map((c) => c[0])).toEqual(uploads);
  });

  it.each<[string, unknown, { message: string; offline: boolean }]>([
    ["a support failure as it came", new SupportCallError("Pair a phone first so we know who you are.", false), { message: "Pair a phone first so we know who you are.", offline: false }],
    ["any other failure counts as offline", new TypeError("Failed to fetch"), { message: "Failed to fetch", offline: true }],
  ])("a failed creation throws %s and uploads nothing", async (_label, failure, expected) => {
    const r = recorder({ create: failure });
    const error = (await sendTicket(draft(), null, r.steps).catch((e: unknown) => e)) as SupportCallError;
    expect(error).toBeInstanceOf(SupportCallError);
    expect({ message: error.message, offline: error.offline }).toEqual(expected);
    expect(r.calls.map((c) => c[0])).toEqual(["create"]);
    expect(r.progress.at(-1)).toBeNull();
  });
});

describe("saving a package", () => {
  it.each<[string, Partial<Attachments>, TicketDraft["picture"], unknown[]]>([
    ["everything", {}, PICTURE, ["debug", "screenshot.png", "iVBO", [["crash-log.txt", "crash"], ["diagnostics.txt", "diag"]]]],
    ["without the debug log the text is empty", { logs: false, crash: false }, PICTURE, ["", "screenshot.png", "iVBO", [["diagnostics.txt", "diag"]]]],
    ["without a picture the shot is empty", { diagnostics: false }, null, ["debug", "", "", [["crash-log.txt", "crash"]]]],
    ["with the screenshot switched off", { screenshot: false }, PICTURE, ["debug", "", "", [["crash-log.txt", "crash"], ["diagnostics.txt", "diag"]]]],
  ])("%s", async (_label, attach, picture, tail) => {
    const r = recorder();
    await savePackage(draft(attach, picture), r.steps);
    expect(r.calls).toEqual([["save", "bug", "Freeze", "It stops after an hour.", "WYR Decoder 1.3.10, Linux", ...tail]]);
  });
});
