// The browser's own file handling, for a page the program serves headless: the browser's file
// picker in place of the native open dialog (the chosen file is copied into the program's data
// folder, whose path the callers then use), a typed path in place of the folder dialog, and a
// download in place of the save dialog.

import { createInvoke, type Transport } from "./call";
import type { FileFilter } from "../generated/contract";

/** What the page's browser offers; a test brings its own. */
export interface BrowserFiles {
  /** The browser's file picker; the chosen file, or null when none was chosen. */
  pickFile(accept: string): Promise<File | null>;
  /** A path typed by the user, or null when cancelled. */
  askPath(question: string): string | null;
  download(name: string, content: string): void;
  sleep(ms: number): Promise<void>;
}

// The bridge's frames stop at 16 MiB; text goes in pieces well below that.
const TEXT_PIECE = 4 * 1024 * 1024;
// Binary files travel whole as Base64, a third larger than the file.
const MAX_BINARY_BYTES = 11 * 1024 * 1024;
const BINARY = /\.(sqlite3|db|wav)$/i;
const SAVE_POLL_MS = 400;
const SAVE_WAIT_MS = 10 * 60_000;

/** The browser's picker's filter: the dialog filters' extensions, "*" for any. */
export function acceptOf(filters: readonly FileFilter[]): string {
  const extensions = filters.flatMap((f) => f.extensions).filter((e) => e !== "*");
  return filters.some((f) => f.extensions.includes("*")) ? "" : extensions.map((e) => `.${e}`).join(",");
}

/** A name the program takes for a file of its data folder: letters, digits, dot, dash, underscore. */
export function plainName(name: string): string {
  const plain = name.replace(/[^A-Za-z0-9._-]/g, "_").replace(/^\.+/, "");
  return plain === "" ? "upload" : plain;
}

function base64Of(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function pageFiles(): BrowserFiles {
  return {
    pickFile: (accept) =>
      new Promise((done) => {
        const input = document.createElement("input");
        input.type = "file";
        if (accept !== "") input.accept = accept;
        input.addEventListener("change", () => done(input.files?.[0] ?? null));
        input.addEventListener("cancel", () => done(null));
        input.click();
      }),
    askPath: (question) => window.prompt(question),
    download(name, content) {
      const url = URL.createObjectURL(new Blob([content], { type: "application/octet-stream" }));
      const link = document.createElement("a");
      link.href = url;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 60_000);
    },
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  };
}

export interface BrowserDialogs {
  /** The chosen file copied into the data folder: its path there, or null. */
  openFile(filters: readonly FileFilter[]): Promise<string | null>;
  folder(title: string): string | null;
  /** A path in the data folder for the caller to write; what it writes there is downloaded. */
  saveFile(name: string): Promise<string>;
}

export function createBrowserDialogs(transport: Transport, files: BrowserFiles): BrowserDialogs {
  const inv = createInvoke(transport);

  async function upload(file: File): Promise<string> {
    const name = plainName(file.name);
    if (!BINARY.test(name)) {
      const text = await file.text();
      let path = await inv("write_text_file", { name, content: text.slice(0, TEXT_PIECE), dir: null, append: false });
      for (let at = TEXT_PIECE; at < text.length; at += TEXT_PIECE) {
        path = await inv("write_text_file", { name, content: text.slice(at, at + TEXT_PIECE), dir: null, append: true });
      }
      return path;
    }
    if (file.size > MAX_BINARY_BYTES) {
      throw new Error(`${file.name} is too large to load through the browser (${Math.round(file.size / 1e6)} MB); open it in the program's own window.`);
    }
    return inv("write_binary_file", { name, base64: base64Of(new Uint8Array(await file.arrayBuffer())), dir: null });
  }

  // The caller writes the file after the dialog has answered; once it holds something and has
  // stopped growing, it goes to the browser as a download.
  async function deliverWhenWritten(path: string, name: string) {
    let seen = -1;
    for (let waited = 0; waited < SAVE_WAIT_MS; waited += SAVE_POLL_MS) {
      await files.sleep(SAVE_POLL_MS);
      const read = await inv("read_log_file", { path, sinceMs: null }).catch(() => null);
      const length = read?.content.length ?? 0;
      if (length > 0 && length === seen) {
        files.download(name, read!.content);
        return;
      }
      seen = length;
    }
  }

  return {
    async openFile(filters) {
      const file = await files.pickFile(acceptOf(filters));
      return file === null ? null : upload(file);
    },
    folder(title) {
      const typed = files.askPath(`${title}\n\nThe page runs in a browser, which cannot choose a folder for the program: type the folder's full path.`);
      return typed === null || typed.trim() === "" ? null : typed.trim();
    },
    async saveFile(name) {
      const plain = plainName(name);
      const path = await inv("write_text_file", { name: plain, content: "", dir: null, append: false });
      void deliverWhenWritten(path, plain);
      return path;
    },
  };
}
