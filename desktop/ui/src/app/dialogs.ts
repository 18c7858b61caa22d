// The native open dialogs. They travel as the command "dialog_open", answered by the
// program's window side with the chosen path or null.

import { createInvoke, type Transport } from "./call";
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

export function createDialogs(transport: Transport): Dialogs {
  const inv = createInvoke(transport);
  const open = (request: DialogRequest) =>
    inv(DIALOG_CALL, { ...request })
      .then((answer) => (typeof answer === "string" && answer !== "" ? answer : null));

  return {
    pickFolder: (title) => open({ kind: "folder", title, filters: [] }),
    pickWav: (title) => open({ kind: "file", title: title ?? null, filters: WAV_FILTERS }),
    pickLog: (title) => open({ kind: "file", title: title ?? null, filters: LOG_FILTERS }),
    pickConfig: (title) => open({ kind: "file", title: title ?? null, filters: CONFIG_FILTERS }),
    pickSaveFile: (title, name, filters) => open({ kind: "save", title, filters, name }),
  };
}
