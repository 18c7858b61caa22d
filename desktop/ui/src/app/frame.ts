// The frame's own part of the page: its state, its commands, its settings and the events it hears.

import type { Connection } from "./bridge";
import type { JsonObject, Json } from "./call";
import type { Feature } from "./feature";
import { FRAME_SETTINGS_PANELS } from "../frame/FrameSettingsPanels";
import { FIRST_DIALOG_SECTION, type DialogSectionId } from "./settingsDialog";
import { FRAME_SETTINGS, type FrameSettings } from "./frameSettings";
import type { TimeSyncStatus } from "../views/clock/commands";
import { createShellCommands, type AppInfo, type ShellCommands } from "./shellCommands";
import type { Settings } from "./settings";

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
  /** The last connection check: round trip in ms, or when it last failed. */
  net: { ms: number | null; downSinceMs: number | null; backSinceMs: number | null };
}

export interface FrameEvents {
  "close-requested": Json;
  "qv-mirror": JsonObject;
}

export function slotLengthMs(mode: string): number {
  return mode === "FT4" ? 7500 : 15000;
}

export const FRAME: Feature<FrameState, ShellCommands, FrameSettings, FrameEvents> = {
  slice: {
    initial: (nowMs, settings) => ({
      // Start-up replaces the defaults by the stored document.
      settings,
      info: null,
      clockOffset: 0,
      timeSync: null,
      sessionStartMs: nowMs,
      ready: false,
      connection: "connecting",
      view: "operate",
      slotMs: slotLengthMs(settings.mode),
      closeConfirm: false,
      settingsOpen: null,
      settingsLast: FIRST_DIALOG_SECTION,
      toasts: [],
      notice: null,
      question: null,
      updateLatest: null,
      updateDialog: null,
      net: { ms: null, downSinceMs: null, backSinceMs: null },
    }),
    mirrored: ["settings", "info", "clockOffset", "timeSync", "sessionStartMs"],
  },
  commands: createShellCommands,
  settings: FRAME_SETTINGS,
  settingsPanels: FRAME_SETTINGS_PANELS,
  events: ({ closeRequested }) => ({
    "close-requested": closeRequested,
  }),
};
