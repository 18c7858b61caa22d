import { describe, expect, it } from "vitest";
import { errorText, type Transport } from "./call";
import { COMMAND_NAMES, MANIFEST_COMMANDS } from "./commandManifest";
import { createAppBridge, hasLaunchToken } from "./commands";
import { commandRecorder, describeArguments } from "./testPage";

describe("command names", () => {
  it("come from the manifest, each once", () => {
    expect(COMMAND_NAMES.length).toBeGreaterThan(0);
    expect(new Set(COMMAND_NAMES).size).toBe(COMMAND_NAMES.length);
  });

  it("each have exactly one typed method, and every method calls a listed command", async () => {
    const { calls, commands } = commandRecorder();
    const methods = Object.values(commands) as ((...a: unknown[]) => Promise<unknown>)[];
    await Promise.all(methods.map((method) => method()));
    const called = calls.map((c) => c.cmd);
    expect(called).toHaveLength(methods.length);
    // The window requests are the dialogs', the pop-outs' and the mirror's own.
    const bridged = MANIFEST_COMMANDS.filter((c) => c.owner !== "window").map((c) => c.name);
    expect([...called].sort()).toEqual(bridged.sort());
  });
});

describeArguments([
  ["no arguments", (c) => c.appInfo(), "app_info", {}],
  ["text file without folder", (c) => c.writeTextFile("a.txt", "x"), "write_text_file",
    { name: "a.txt", content: "x", dir: null, append: false }],
  ["text file appended", (c) => c.writeTextFile("a.txt", "x", "D:\\Out", true), "write_text_file",
    { name: "a.txt", content: "x", dir: "D:\\Out", append: true }],
  ["binary file", (c) => c.writeBinaryFile("shot.png", "iVBO"), "write_binary_file",
    { name: "shot.png", base64: "iVBO", dir: null }],
  ["log file read from the start", (c) => c.readLogFile("a.adi"), "read_log_file", { path: "a.adi", sinceMs: null }],
  ["log file read since", (c) => c.readLogFile("a.adi", 0), "read_log_file", { path: "a.adi", sinceMs: 0 }],
]);

describe("answers and failures", () => {
  it("passes answers and ordinary failures through unchanged", async () => {
    const failure = new Error("PTT is set to CAT but the rig is not connected (Settings > Radio & PTT).");
    const { commands } = commandRecorder((cmd) => (cmd === "tx_halt" ? Promise.reject(failure) : Promise.resolve(3)));
    await expect(commands.uiAlive()).resolves.toBe(3);
    await expect(commands.txHalt()).rejects.toBe(failure);
  });

  it("swallows a failed program-log line", async () => {
    const { commands } = commandRecorder(() => Promise.reject(new Error("The connection to the program was lost.")));
    await expect(commands.applogWrite("ui", "page loaded")).resolves.toBeUndefined();
  });

  it.each<[unknown, string]>([
    ["Error: no sound file chosen", "no sound file chosen"],
    [new Error("That cluster is not connected."), "That cluster is not connected."],
    [{ message: "Wrong code.", offline: false }, "Wrong code."],
    [{ status: 500 }, '{"status":500}'],
  ])("shows %o as %s", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

describe("bridge choice", () => {
  it.each([
    ["#token=ab12", true],
    ["#x=1&token=a%2Bb", true],
    ["#token=", false],
    ["", false],
  ])("fragment %s carries the launch token: %s", (hash, expected) => {
    expect(hasLaunchToken(hash)).toBe(expected);
  });

  it("marks the twin and lets views follow their own events", () => {
    const heard: unknown[] = [];
    const transport: Transport = {
      invoke: () => Promise.resolve(null),
      listen: (event, fn) => {
        fn({ event });
        return () => {};
      },
    };
    expect(createAppBridge(transport, true).demo).toBe(true);
    const shell = createAppBridge(transport, false);
    expect(shell.demo).toBe(false);
    shell.listen("qrz-fetch", (p) => heard.push(p));
    expect(heard).toEqual([{ event: "qrz-fetch" }]);
  });
});
