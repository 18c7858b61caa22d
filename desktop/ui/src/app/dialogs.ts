// The native open dialogs. They travel as the command "dialog_open", answered by the
// program's window side with the chosen path or null; a headless program has none, and the
// page then uses the browser's own (browserFiles.ts).

import { createBrowserDialogs, pageFiles, type BrowserFiles } from "./browserFiles";
import { createInvoke, errorText, type Transport } from "./call";
import type { FileFilter } from "../generated/contract";

export type { FileFilter };

export interface DialogRequest {
  kind: "folder" | "file" | "save";
  title: string | null;
  filters: FileFilter[];
  /** The file name a save dialog proposes. */
  name?: string;
}

export const DIALOG_CALL = "dialog_open" as const;

/** The program's answer where no native dialog opens: the page then uses the browser's own. */
export const NO_DIALOGS_TEXT = "No file dialogs in headless mode.";

export const WAV_FILTERS: FileFilter[] = [{ name: "WAV audio", extensions: ["wav"] }];

export const LOG_FILTERS: FileFilter[] = [
  { name: "ADIF log", extensions: ["adi", "adif", "sqlite3", "db"] },
  { name: "All files", extensions: ["*"] },
];

export const ADIF_FILTERS: FileFilter[] = [{ name: "ADIF log", extensions: ["adi"] }];

export const CONFIG_FILTERS: FileFilter[] = [{ name: "Configuration backup", extensions: ["json"] }];

/** Each picker resolves with the chosen path, or null when the user chose nothing. */
export interface Dialogs {
  pickFolder(title: string): Promise<string | null>;
  pickWav(title?: string): Promise<string | null>;
  pickLog(title?: string): Promise<string | null>;
  pickConfig(title?: string): Promise<string | null>;
  /** Where to save a file, proposing the name; null when cancelled. */
  pickSaveFile(title: string, name: string, filters: FileFilter[]): Promise<string | null>;
}

export function createDialogs(transport: Transport, files: BrowserFiles = pageFiles()): Dialogs {
  const inv = createInvoke(transport);
  const browser = createBrowserDialogs(transport, files);
  // Known after the first refusal, so the browser's picker opens while the click still counts.
  let headless = false;

  function inBrowser(request: DialogRequest): Promise<string | null> {
    if (request.kind === "folder") return Promise.resolve(browser.folder(request.title ?? "Choose a folder"));
    if (request.kind === "save") return browser.saveFile(request.name ?? "export.txt");
    return browser.openFile(request.filters);
  }

  const open = async (request: DialogRequest): Promise<string | null> => {
    if (headless) return inBrowser(request);
    try {
      const answer = await inv(DIALOG_CALL, { ...request });
      return typeof answer === "string" && answer !== "" ? answer : null;
    } catch (e) {
      if (errorText(e) !== NO_DIALOGS_TEXT) throw e;
      headless = true;
      return inBrowser(request);
    }
  };

  return {
    pickFolder: (title) => open({ kind: "folder", title, filters: [] }),
    pickWav: (title) => open({ kind: "file", title: title ?? null, filters: WAV_FILTERS }),
    pickLog: (title) => open({ kind: "file", title: title ?? null, filters: LOG_FILTERS }),
    pickConfig: (title) => open({ kind: "file", title: title ?? null, filters: CONFIG_FILTERS }),
    pickSaveFile: (title, name, filters) => open({ kind: "save", title, filters, name }),
  };
}
