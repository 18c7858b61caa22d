import { describe, expect, it, vi } from "vitest";
import type { BrowserFiles } from "./browserFiles";
import type { Transport } from "./call";
import { createDialogs, NO_DIALOGS_TEXT, type Dialogs } from "./dialogs";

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

describe("dialogs of a page the program serves headless", () => {
  // A program without native dialogs, with a data folder in memory.
  function headless(picked: File | null, typed: string | null = null) {
    const written = new Map<string, string>();
    const calls: string[] = [];
    const downloads: [string, string][] = [];
    const transport: Transport = {
      invoke: (cmd, args) => {
        calls.push(cmd);
        const a = args as { name: string; content: string; append: boolean; base64: string; path: string };
        if (cmd === "dialog_open") return Promise.reject(new Error(NO_DIALOGS_TEXT));
        if (cmd === "write_text_file") {
          const path = `/data/${a.name}`;
          written.set(path, (a.append ? (written.get(path) ?? "") : "") + a.content);
          return Promise.resolve(path);
        }
        if (cmd === "write_binary_file") {
          written.set(`/data/${a.name}`, atob(a.base64));
          return Promise.resolve(`/data/${a.name}`);
        }
        if (cmd === "read_log_file") return Promise.resolve({ changed: true, mtime_ms: 1, content: written.get(a.path) ?? "" });
        return Promise.reject(new Error(`unexpected ${cmd}`));
      },
      listen: () => () => {},
    };
    const files: BrowserFiles = {
      pickFile: () => Promise.resolve(picked),
      askPath: () => typed,
      download: (name, content) => downloads.push([name, content]),
      sleep: () => Promise.resolve(),
    };
    return { d: createDialogs(transport, files), written, calls, downloads };
  }

  it("copies the file the browser's picker chose into the data folder and answers its path there", async () => {
    const h = headless(new File(["<call:5>K1ABC <eor>"], "my log (2024).adi"));
    await expect(h.d.pickLog()).resolves.toBe("/data/my_log__2024_.adi");
    expect(h.written.get("/data/my_log__2024_.adi")).toBe("<call:5>K1ABC <eor>");
    // Known headless now: the next pick goes straight to the browser.
    await h.d.pickLog();
    expect(h.calls.filter((c) => c === "dialog_open")).toHaveLength(1);
  });

  it("sends a WAV file as bytes, and nothing when the picker was cancelled", async () => {
    const h = headless(new File([new Uint8Array([82, 73, 70, 70, 0, 255])], "chime.wav"));
    await expect(h.d.pickWav()).resolves.toBe("/data/chime.wav");
    expect([...h.written.get("/data/chime.wav")!].map((c) => c.charCodeAt(0))).toEqual([82, 73, 70, 70, 0, 255]);
    await expect(headless(null).d.pickWav()).resolves.toBeNull();
  });

  it("takes a typed folder path, and downloads what the caller writes to the place of a save", async () => {
    await expect(headless(null, "  /home/op/slots ").d.pickFolder("Folder with FT8 .wav recordings")).resolves.toBe("/home/op/slots");
    await expect(headless(null, "").d.pickFolder("Folder")).resolves.toBeNull();
    const h = headless(null);
    const path = await h.d.pickSaveFile("Export the log as ADIF", "wyr log.adi", []);
    expect(path).toBe("/data/wyr_log.adi");
    h.written.set(path!, "ADIF export\n<eoh>\n");
    await vi.waitFor(() => expect(h.downloads).toEqual([["wyr_log.adi", "ADIF export\n<eoh>\n"]]));
  });
});
