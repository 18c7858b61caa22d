import { describeArguments } from "../../app/testPage";

const qso = {
  id: 0, call: "K1ABC", grid: "FN42", band: "20m", mode: "FT8", freq_hz: 14074000, time_ms: 1,
  rst_sent: "-10", rst_rcvd: "-12", comment: "", my_call: "G4XYZ", my_grid: "IO91",
};

describeArguments([
  ["log without folder", (c) => c.logQso("<EOR>"), "log_qso", { adif: "<EOR>", dir: null }],
  ["log with empty folder", (c) => c.logQso("<EOR>", ""), "log_qso", { adif: "<EOR>", dir: null }],
  ["log with folder", (c) => c.logQso("<EOR>", "D:\\Logs"), "log_qso", { adif: "<EOR>", dir: "D:\\Logs" }],
  ["log folder of blanks", (c) => c.openLogFolder("   "), "open_log_folder", { dir: null }],
  ["log folder trimmed", (c) => c.openLogFolder("  D:\\Logs "), "open_log_folder", { dir: "D:\\Logs" }],
  ["preview of the sibling's log", (c) => c.qsoPreviewDb(), "qso_preview_db", { path: null }],
  ["preview of a file", (c) => c.qsoPreviewDb("C:\\x.db"), "qso_preview_db", { path: "C:\\x.db" }],
  ["import of the sibling's log", (c) => c.qsoImportDashboard(""), "qso_import_dashboard", { path: null }],
  ["list without order", (c) => c.qsoList("", 50, 0), "qso_list",
    { search: "", limit: 50, offset: 0, sort: null, desc: null }],
  ["list in order", (c) => c.qsoList("K1", 10, 20, "time", true), "qso_list",
    { search: "K1", limit: 10, offset: 20, sort: "time", desc: true }],
  ["contact without nth", (c) => c.qsoAdd(qso), "qso_add", { qso, nth: null }],
  ["contacts with their occurrence numbers", (c) => c.qsoAddMany([qso, qso], [1, 2]), "qso_add_many", { qsos: [qso, qso], nths: [1, 2] }],
  ["WYRlog key kept", (c) => c.wyrlogSet(true, "https://log.example"), "wyrlog_set",
    { enabled: true, server: "https://log.example", key: null }],
  ["WYRlog key removed", (c) => c.wyrlogSet(true, "https://log.example", ""), "wyrlog_set",
    { enabled: true, server: "https://log.example", key: "" }],
]);
