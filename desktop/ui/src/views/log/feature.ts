import type { JsonObject } from "../../app/call";
import type { Feature } from "../../app/feature";
import { LogView } from ".";
import { createLogCommands, type LogCommands } from "./commands";
import { createLogbookCommands, type LogbookCommands } from "./logbookCommands";
import { LOG_SETTINGS, type LogSettings } from "./settings";
import { startLog } from "./start";

export interface LogState {
  /** Per call and per base call, the time of the latest contact. */
  worked: Record<string, number>;
  /** Per 4-character grid, the time of the latest contact. */
  workedGrids: Record<string, number>;
  dxccBands: Record<string, string[]>;
  log: JsonObject[];
  logSync: JsonObject | null;
  contests: JsonObject[];
  activeContestId: string | null;
}

const initialLogState = (): LogState => ({
  worked: {},
  workedGrids: {},
  dxccBands: {},
  log: [],
  logSync: null,
  contests: [],
  activeContestId: null,
});

export const LOG: Feature<LogState, LogCommands & LogbookCommands, LogSettings> = {
  view: { id: "log", label: "Log", component: LogView, rail: true, popout: "log" },
  slice: { initial: initialLogState, mirrored: Object.keys(initialLogState()) as (keyof LogState)[] },
  commands: (transport) => ({ ...createLogCommands(transport), ...createLogbookCommands(transport) }),
  settings: LOG_SETTINGS,
  // In the background: its question about a shared log must not hold the start-up up.
  start: (ctx) => void startLog(ctx),
};
