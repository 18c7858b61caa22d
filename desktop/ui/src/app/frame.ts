// The frame's own state and the kinds of message it shows; its part of the page is framePart.ts.

import type { Connection } from "./bridge";
import type { DialogSectionId } from "./settingsDialog";
import type { TimeSyncStatus } from "../views/clock/commands";
import type { AppInfo } from "./shellCommands";
import type { Settings } from "./joined";

export type ToastKind = "ok" | "info" | "warn" | "error";
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}
export interface Notice {
  id: number;
  title: string;
  body: string;
}

/** A yes/no question the frame shows as a dialog; the answer goes to `answer`. */
export interface Question {
  title: string;
  text: string;
  /** Only an "OK" button. */
  okOnly: boolean;
  /** The no and yes buttons' labels, when the text names them. */
  buttons?: readonly [string, string];
  answer: (yes: boolean) => void;
}

export type UpdateDialog =
  | { kind: "update"; latest: string }
  | { kind: "whatsnew"; version: string; notes: string[] };

export interface FrameState {
  settings: Settings;
  info: AppInfo | null;
  /** Milliseconds to add to the browser's clock for the program's corrected clock ("time-sync"). */
  clockOffset: number;
  /** The clock synchroniser's last status. */
  timeSync: TimeSyncStatus | null;
  sessionStartMs: number;

  // The window's own state.
  ready: boolean;
  connection: Connection;
  /** A view id of the registry. */
  view: string;
  /** Slot length in ms: 7500 for FT4, else 15000. */
  slotMs: number;
  closeConfirm: boolean;
  /** The settings dialog's section while the dialog is open. */
  settingsOpen: DialogSectionId | null;
  /** The section the dialog showed last; it opens there when the caller names none. */
  settingsLast: DialogSectionId;
  toasts: Toast[];
  notice: Notice | null;
  question: Question | null;
  /** The newer version the update check found, if any. */
  updateLatest: string | null;
  /** The update or what's-new dialog while it is shown. */
  updateDialog: UpdateDialog | null;
  /** The connection checks so far. */
  net: NetState;
}

/** up: null before the first answer. since: when the current connected spell began; lastDrop:
 *  when the latest disconnected spell began (page clock, ms); ms: the last round trip. */
export interface NetState {
  up: boolean | null;
  since: number | null;
  lastDrop: number | null;
  ms: number | null;
}

export function slotLengthMs(mode: string): number {
  return mode === "FT4" ? 7500 : 15000;
}
