import type { Feature, PartTypes } from "../../app/feature";
import { LogView } from ".";
import type { LocalQso } from "../transmit/logRecord";
import { createBookkeeping, loadEntityBands, type BookkeepingActions, type ConfirmSync, type LogSync } from "./bookkeeping";
import { createLogCommands, type LogCommands } from "./commands";
import { createLogbookCommands, type LogbookCommands } from "./logbookCommands";
import { readStored, STORED } from "./logStorage";
import { ReportingSettingsPanel } from "./ReportingSettingsPanel";
import { LOG_SETTINGS, type LogSettings } from "./settings";
import { startLog, startLogSync } from "./start";
import type { EntityBands, Worked, WorkedBands, WorkedGrids } from "./worked";

export interface LogState {
  worked: Worked;
  workedGrids: WorkedGrids;
  dxccBands: EntityBands;
  workedBands: WorkedBands;
  /** The last contacts logged here, oldest first. */
  log: LocalQso[];
  logSync: LogSync | null;
  /** Call to the bands (lower case, "?" for none) QRZ, LoTW or eQSL confirmed. */
  confirmed: Record<string, string[]>;
  /** US state to the calls confirmed in it. */
  confirmedStates: Record<string, string[]>;
  confirmSync: ConfirmSync | null;
  /** Contacts the QRZ Logbook accepted in this run. */
  qrzPushed: number;
}

function initialLogState(): LogState {
  const log = readStored<LocalQso[]>(STORED.log, []);
  return {
    worked: {},
    workedGrids: readStored(STORED.workedGrids, {}),
    dxccBands: loadEntityBands(readStored(STORED.dxccBands, {}), log),
    workedBands: {},
    log,
    logSync: null,
    confirmed: readStored(STORED.confirmed, {}),
    confirmedStates: readStored(STORED.confirmedStates, {}),
    confirmSync: null,
    qrzPushed: 0,
  };
}

export const LOG: Feature<LogState, LogCommands & LogbookCommands, LogSettings, object, BookkeepingActions> = {
  view: { id: "log", label: "Log", component: LogView, rail: true, popout: "log" },
  slice: { initial: initialLogState, mirrored: Object.keys(initialLogState()) as (keyof LogState)[] },
  commands: (transport) => ({ ...createLogCommands(transport), ...createLogbookCommands(transport) }),
  settings: LOG_SETTINGS,
  settingsPanels: { reporting: ReportingSettingsPanel },
  actions: createBookkeeping,
  // The main window keeps the picture; a pop-out's import goes there.
  mirrorActions: ["syncLog", "syncConfirmations", "absorbWorked", "resetLog"],
  // In the background: its question about a shared log must not hold the start-up up.
  start: (ctx) => void startLog(ctx),
  started: startLogSync,
};

declare module "../../app/joined" {
  interface Parts {
    log: PartTypes<typeof LOG>;
  }
}
