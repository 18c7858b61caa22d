import { describe, expect, it } from "vitest";
import type { Transport } from "./call";
import { createDialogs, type Dialogs } from "./dialogs";

function dialogs(answer: unknown) {
  const calls: { cmd: string; args: unknown }[] = [];
  const transport: Transport = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return Promise.resolve(answer);
    },
    listen: () => () => {},
  };
  return { calls, dialogs: createDialogs(transport) };
}

describe("dialogs", () => {
  it.each<[string, (d: Dialogs) => Promise<string | null>, unknown]>([
    ["folder", (d) => d.pickFolder("Folder with FT8 .wav recordings"),
      { kind: "folder", title: "Folder with FT8 .wav recordings", filters: [] }],
    ["WAV file", (d) => d.pickWav(), { kind: "file", title: null, filters: [{ name: "WAV audio", extensions: ["wav"] }] }],
    ["log file", (d) => d.pickLog("Open a log"), {
      kind: "file",
      title: "Open a log",
      filters: [
        { name: "ADIF log", extensions: ["adi", "adif", "sqlite3", "db"] },
        { name: "All files", extensions: ["*"] },
      ],
    }],
    ["place to save", (d) => d.pickSaveFile("Export ADIF", "wyr.adi", [{ name: "ADIF log", extensions: ["adi"] }]),
      { kind: "save", title: "Export ADIF", filters: [{ name: "ADIF log", extensions: ["adi"] }], name: "wyr.adi" }],
  ])("asks the window for a %s", async (_label, pick, args) => {
    const { calls, dialogs: d } = dialogs("C:\\chosen");
    await expect(pick(d)).resolves.toBe("C:\\chosen");
    expect(calls).toEqual([{ cmd: "dialog_open", args }]);
  });

  it.each([[null], [""], [undefined], [["C:\\a", "C:\\b"]]])("takes %o as nothing chosen", async (answer) => {
    await expect(dialogs(answer).dialogs.pickLog()).resolves.toBeNull();
  });
});
