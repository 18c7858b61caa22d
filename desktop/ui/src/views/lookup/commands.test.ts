import { describeArguments } from "../../app/testPage";

const qso = {
  id: 0, call: "K1ABC", grid: "FN42", band: "20m", mode: "FT8", freq_hz: 14074000, time_ms: 1,
  rst_sent: "-10", rst_rcvd: "-12", comment: "", my_call: "G4XYZ", my_grid: "IO91",
};

describeArguments([
  ["contact upload", (c) => c.svcUpload("qrz", qso), "svc_upload", { target: "qrz", qso }],
  ["confirmations without date", (c) => c.svcConfirmed("lotw", "u", "p"), "svc_confirmed",
    { source: "lotw", a: "u", b: "p", since: null }],
]);
