import { describe, expect, it } from "vitest";
import { blankFields, defaultSettings, fieldsWhere, normalizeSettings } from "./settings";
import { describeNormalizing } from "./testPage";

describeNormalizing([
  ["a partial group keeps the other defaults", { station: { call: "K1ABC" } }, "station.power_w", 100],
  ["a partial group takes the loaded key", { station: { call: "K1ABC" } }, "station.call", "K1ABC"],
  ["a member the defaults lack is dropped", { legacy_top: { a: 1 } }, "legacy_top", undefined],
  ["an unknown key inside a group stays", { qso: { future_key: 7 } }, "qso.future_key", 7],
  ["a group that is not an object keeps the defaults", { station: "K1ABC" }, "station.grid", ""],
  ["a value of the wrong type keeps the default", { display: { table_rows: "900" } }, "display.table_rows", 1000],
  ["a null list keeps the default", { alerts: { wanted: null } }, "alerts.wanted", []],
  ["a plain member is replaced", { mode: "FT4", rx_freq: 900 }, "mode", "FT4"],
  ["3 dial digits become 6", { display: { dial_mhz_digits: 3 } }, "display.dial_mhz_digits", 6],
  ["4 dial digits stay", { display: { dial_mhz_digits: 4 } }, "display.dial_mhz_digits", 4],
  ["1200 table rows become 1000", { display: { table_rows: 1200 } }, "display.table_rows", 1000],
  ["keeping 49 rows becomes 500", { display: { table_keep: 49 } }, "display.table_keep", 500],
  ["keeping 50 rows stays", { display: { table_keep: 50 } }, "display.table_keep", 50],
]);

describe("normalizeSettings", () => {
  it.each([null, undefined, "text", 42, [1, 2], { unknown_member: 1 }])("gives the defaults for %j", (loaded) => {
    expect(normalizeSettings(loaded)).toEqual(defaultSettings());
  });

  it("does not share objects with what was loaded", () => {
    const loaded = { alerts: { wanted: ["K1ABC"] } };
    normalizeSettings(loaded).alerts.wanted.push("W1AW");
    expect(loaded.alerts.wanted).toEqual(["K1ABC"]);
  });
});

describe("key table", () => {
  it("names the credential fields kept out of the settings file", () => {
    const names = fieldsWhere((r) => r.saved === "credentials").map((f) => `${f.group}.${f.field}`);
    expect(names.sort()).toEqual([
      "remote.pin",
      "services.eqsl_pass",
      "services.eqsl_user",
      "services.lotw_pass",
      "services.lotw_user",
      "services.qrz_key",
      "services.qrz_pass",
      "services.qrz_user",
      "services.qslmaster_key",
    ]);
  });

  it("blanks the secrets for the remote screen but keeps the user names", () => {
    const doc = defaultSettings();
    doc.services.qrz_user = "K1ABC";
    doc.services.qrz_pass = "hunter2";
    doc.remote.pin = "1234";
    const sent = blankFields(doc, (r) => r.remoteScreen);
    expect([sent.services.qrz_user, sent.services.qrz_pass, sent.remote.pin]).toEqual(["K1ABC", "", ""]);
    expect(doc.services.qrz_pass).toBe("hunter2");
  });
});
