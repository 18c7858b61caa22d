// The QSO log: contacts, the running ADIF log, backups, the shared folder and imports.

import { createInvoke, given, pathOrNull, type Transport } from "../../app/call";

/** A logged contact as the QSO log and the online services take it. */
export interface QsoDto {
  id: number;
  call: string;
  grid: string;
  band: string;
  mode: string;
  freq_hz: number;
  time_ms: number;
  rst_sent: string;
  rst_rcvd: string;
  comment: string;
  my_call: string;
  my_grid: string;
  /** The contact's end, when known (time_ms is its start). */
  time_off_ms?: number | null;
}

export interface QsoPage {
  total: number;
  rows: QsoDto[];
  /** Rows of the page that could not be read and were left out. */
  skipped: number;
}

export interface ClearedLog {
  deleted: number;
  /** The manual backup made first. */
  backup: string;
}

export interface SharedLogInfo {
  path: string;
  shared: boolean;
  id: string;
  count: number;
  mismatch: boolean;
  problem: string;
  backup_dir: string;
  backup_problem: string;
  /** Contacts of the program's own log added to the shared log when it opened. */
  taken_over: number;
}

/** [call, band, grid4, time_ms] */
export type WorkedEntry = [string, string, string, number];

/** [call, band, time_ms, mode] */
export type QsoKey = [string, string, number, string];

export interface AdifBadRecord {
  /** The record's place in the file, from 1. */
  index: number;
  call: string;
  reason: string;
}

/** One batch of an ADIF import, from `offset` in the file to `next`. */
export interface AdifBatch {
  next: number;
  size: number;
  records: number;
  fresh: number;
  added: number;
  bad_count: number;
  /** The first of the batch's bad records. */
  bad: AdifBadRecord[];
  /** Fields, by name, that the log has no place for, with how many records held them. */
  unkept: Record<string, number>;
  /** The added contacts as the worked lists take them. */
  worked: WorkedEntry[];
}

export interface LogCommands {
  findDashboardLog(): Promise<string | null>;
  /** `dir` empty or left out: the program's data folder. */
  logQso(adif: string, dir?: string | null): Promise<string>;
  openLogFolder(dir?: string | null): Promise<string>;
  qsoAdd(qso: QsoDto, nth?: number | null): Promise<number | null>;
  /** `nths[i]` is `qsos[i]`'s occurrence number; one transaction; answers how many were added. */
  qsoAddMany(qsos: QsoDto[], nths: number[]): Promise<number>;
  qsoAdif(): Promise<string>;
  /** The contacts as an ADIF file, from the back end's one writer. */
  qsoAdifFile(qsos: QsoDto[]): Promise<string>;
  /** Reads, judges and (unless `dryRun`) adds one batch of an ADIF file's records. */
  qsoAdifImport(path: string, offset: number, index: number, dryRun: boolean, myCall: string, myGrid: string): Promise<AdifBatch>;
  /** The ADIF record of a logged contact, from the back end's one writer. */
  qsoAdifRecord(qso: QsoDto): Promise<string>;
  qsoBackupNow(): Promise<string>;
  qsoClear(): Promise<ClearedLog>;
  /** The program's copy of the page's stored worked lists, by storage key. */
  qsoKeepLoad(): Promise<Record<string, string>>;
  /** `json` null removes the key. */
  qsoKeepSave(key: string, json: string | null): Promise<null>;
  qsoCountNew(items: QsoKey[]): Promise<number>;
  /** `path` empty or left out: the sibling program's own log. */
  qsoImportDashboard(path?: string | null): Promise<number>;
  qsoList(search: string, limit: number, offset: number, sort?: string | null, desc?: boolean | null): Promise<QsoPage>;
  qsoOpenBackupFolder(): Promise<null>;
  qsoOpenSharedFolder(): Promise<null>;
  /** Answers [count, new, unreadable rows left out]. */
  qsoPreviewDb(path?: string | null): Promise<[number, number, number]>;
  qsoSharedAccept(): Promise<null>;
  qsoSharedInfo(): Promise<SharedLogInfo>;
  qsoWorkedSummary(): Promise<WorkedEntry[]>;
}

export function createLogCommands(transport: Transport): LogCommands {
  const inv = createInvoke(transport);
  return {
    findDashboardLog: () => inv("find_dashboard_log"),
    logQso: (adif, dir) => inv("log_qso", { adif, dir: pathOrNull(dir) }),
    openLogFolder: (dir) => inv("open_log_folder", { dir: pathOrNull(dir?.trim()) }),
    qsoAdd: (qso, nth) => inv("qso_add", { qso, nth: given(nth) }),
    qsoAddMany: (qsos, nths) => inv("qso_add_many", { qsos, nths }),
    qsoAdif: () => inv("qso_adif"),
    qsoAdifFile: (qsos) => inv("qso_adif_file", { qsos }),
    qsoAdifImport: (path, offset, index, dryRun, myCall, myGrid) => inv("qso_adif_import", { path, offset, index, dryRun, myCall, myGrid }),
    qsoAdifRecord: (qso) => inv("qso_adif_record", { qso }),
    qsoBackupNow: () => inv("qso_backup_now"),
    qsoClear: () => inv("qso_clear"),
    qsoKeepLoad: () => inv("qso_keep_load"),
    qsoKeepSave: (key, json) => inv("qso_keep_save", { key, json }),
    qsoCountNew: (items) => inv("qso_count_new", { items }),
    qsoImportDashboard: (path) => inv("qso_import_dashboard", { path: pathOrNull(path) }),
    qsoList: (search, limit, offset, sort, desc) =>
      inv("qso_list", { search, limit, offset, sort: given(sort), desc: given(desc) }),
    qsoOpenBackupFolder: () => inv("qso_open_backup_folder"),
    qsoOpenSharedFolder: () => inv("qso_open_shared_folder"),
    qsoPreviewDb: (path) => inv("qso_preview_db", { path: pathOrNull(path) }),
    qsoSharedAccept: () => inv("qso_shared_accept"),
    qsoSharedInfo: () => inv("qso_shared_info"),
    qsoWorkedSummary: () => inv("qso_worked_summary"),
  };
}
