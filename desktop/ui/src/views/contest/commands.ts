// The program's side of the contest logs: the file that keeps them and the ADIF writer.

import { createInvoke, type Transport } from "../../app/call";

/** [name, value] of one ADIF field. */
export type AdifField = [string, string];

export interface ContestCommands {
  /** The kept contest logs as JSON text, or null before the first save. */
  contestLogsLoad(): Promise<string | null>;
  contestLogsSave(json: string): Promise<null>;
  /** One ADIF record per list of fields, empty values left out. */
  contestAdifRecords(records: AdifField[][]): Promise<string[]>;
}

export function createContestCommands(transport: Transport): ContestCommands {
  const inv = createInvoke(transport);
  return {
    contestLogsLoad: () => inv("contest_logs_load"),
    contestLogsSave: (json) => inv("contest_logs_save", { json }),
    contestAdifRecords: (records) => inv("contest_adif_records", { records }),
  };
}
