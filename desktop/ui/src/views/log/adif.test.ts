import { describe, expect, it } from "vitest";
import { adifRecord, parseAdif } from "./adif";

describe("adifRecord", () => {
  it("writes the fields in order, leaves empty ones out and always writes FREQ and MODE", () => {
    const rec = adifRecord({ call: "K1ABC", timeMs: Date.UTC(2024, 4, 6, 7, 8, 9), band: "20m", freqKhz: 14074, rstSent: "-10", rstRcvd: "", grid: "FN42", comment: "" });
    expect(rec).toBe(
      "<CALL:5>K1ABC <QSO_DATE:8>20240506 <TIME_ON:6>070809 <BAND:3>20m <FREQ:9>14.074000 <MODE:3>FT8 <RST_SENT:3>-10 <GRIDSQUARE:4>FN42 <EOR>",
    );
    expect(adifRecord({ call: "X1X", timeMs: 0 })).toContain("<FREQ:8>0.000000 ");
  });
});

describe("parseAdif", () => {
  it("reads records without a header, drops those without a call and fills the band from FREQ", () => {
    const text = [
      "<CALL:5>k1abc <QSO_DATE:8>20240506 <TIME_ON:4>0708 <FREQ:6>14.074 <MODE:3>ft8 <GRIDSQUARE:6>fn42ab <DXCC:3>291 <EOR>",
      "<QSO_DATE:8>20240506 <EOR>",
      "<CALL:4>G4XX <QSO_DATE:10>2024-05-06 <FREQ:4>13.9 <COUNTRY:7>England <EOR>",
    ].join("\n");
    expect(parseAdif(text)).toEqual([
      { call: "K1ABC", band: "20m", mode: "FT8", timeMs: Date.UTC(2024, 4, 6, 7, 8), grid: "FN42AB", freqHz: 14074000, rstSent: "", rstRcvd: "", comment: "", dxcc: 291 },
      { call: "G4XX", band: "", mode: "", timeMs: 0, grid: "", freqHz: 13900000, rstSent: "", rstRcvd: "", comment: "", country: "England" },
    ]);
  });

  it("skips the header, reads typed tags and values holding angle brackets, and keeps the later of two fields", () => {
    const text = "head <ADIF_VER:5>3.1.0 <EOH><call:6:s>DL1ABC <COMMENT:3><a> <BAND:3>40M <BAND:3>20M <eor>";
    const [q] = parseAdif(text);
    expect([q.call, q.comment, q.band]).toEqual(["DL1ABC", "<a>", "20m"]);
  });

  it("reads its own records back", () => {
    const rec = adifRecord({ call: "JA1XYZ", timeMs: Date.UTC(2023, 0, 2, 3, 4, 5), band: "15m", freqKhz: 21074, mode: "FT4", grid: "PM95" });
    expect(parseAdif(rec)[0]).toMatchObject({ call: "JA1XYZ", band: "15m", mode: "FT4", grid: "PM95", freqHz: 21074000, timeMs: Date.UTC(2023, 0, 2, 3, 4, 5) });
  });
});
