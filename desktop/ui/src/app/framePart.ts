// The frame's own part of the page: its state, its commands, its settings and the events it hears.

import type { JsonObject, Json } from "./call";
import type { Feature, PartTypes } from "./feature";
import { FRAME_SETTINGS_PANELS } from "../frame/FrameSettingsPanels";
import { slotLengthMs, type FrameState } from "./frame";
import { FIRST_DIALOG_SECTION } from "./settingsDialog";
import { FRAME_SETTINGS, type FrameSettings } from "./frameSettings";
import { createShellCommands, type ShellCommands } from "./shellCommands";

export interface FrameEvents {
  "close-requested": Json;
  "qv-mirror": JsonObject;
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
      net: { up: null, since: null, lastDrop: null, ms: null },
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

declare module "./joined" {
  interface Parts {
    frame: PartTypes<typeof FRAME>;
  }
}
