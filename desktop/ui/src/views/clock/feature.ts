import type { Feature, PartTypes } from "../../app/feature";
import { ClockPanel } from "./ClockPanel";
import { SyncLight } from "./SyncLight";
import { createClockCommands, type ClockCommands, type TimeSyncStatus } from "./commands";
import { CLOCK_SETTINGS, type ClockMembers } from "./settings";
import { timeSyncFields } from "./status";

export interface ClockEvents {
  "time-sync": TimeSyncStatus;
}

// The store's `timeSync` and `clockOffset` belong to the frame, whose slot clock reads them.
export const CLOCK: Feature<Record<never, never>, ClockCommands, ClockMembers, ClockEvents> = {
  commands: createClockCommands,
  settings: CLOCK_SETTINGS,
  strips: { top: SyncLight },
  settingsPanels: { clock: ClockPanel },
  events: ({ store }) => ({ "time-sync": (status) => store.set(timeSyncFields(status)) }),
};

declare module "../../app/joined" {
  interface Parts {
    clock: PartTypes<typeof CLOCK>;
  }
}
