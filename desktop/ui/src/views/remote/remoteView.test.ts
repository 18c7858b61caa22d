import { describe, expect, it } from "vitest";
import { connectionLine, newPin, stateWord, stationLines } from "./remoteView";

describe("the Remote screen's texts", () => {
  it("makes six-digit PINs from the random words, drawing again above the last whole multiple", () => {
    const words = [0, 899_999, 4_294_800_000, 123];
    let i = 0;
    const random = (a: Uint32Array) => {
      a[0] = words[i++];
      return a;
    };
    expect([newPin(random), newPin(random), newPin(random)]).toEqual(["100000", "999999", "100123"]);
    for (let n = 0; n < 200; n++) expect(newPin()).toMatch(/^[1-9][0-9]{5}$/);
  });

  it.each([
    [{ on: false, addr: "", error: "Could not listen on port 80: Permission denied" }, true, { text: "Could not listen on port 80: Permission denied", error: true }],
    [{ on: true, addr: "http://192.168.1.5:8765", error: "" }, true, { text: "http://192.168.1.5:8765", error: false }],
    [{ on: false, addr: "", error: "" }, true, { text: "Starting…", error: false }],
    [{ on: false, addr: "", error: "" }, false, { text: "Off", error: false }],
  ])("shows the connection line %#", (status, enabled, line) => {
    expect(connectionLine(status, enabled)).toEqual(line);
  });

  it.each([
    [{ transmitting: true, armed: true, receiving: true }, "ON AIR"],
    [{ transmitting: false, armed: true, receiving: true }, "TX armed"],
    [{ transmitting: false, armed: false, receiving: true }, "RX"],
    [{ transmitting: false, armed: false, receiving: false }, "stopped"],
  ])("names the state %#", (input, text) => {
    expect(stateWord(input).text).toBe(text);
  });

  it.each([
    [{ selected: "K1ABC", dx: "DL2XYZ", phase: "calling" as const, grid: "FN42" }, { who: "K1ABC", what: "FN42" }],
    [{ selected: null, dx: "DL2XYZ", phase: "report_sent" as const, grid: null }, { who: "DL2XYZ", what: "report sent" }],
    [{ selected: null, dx: "DL2XYZ", phase: "rreport_sent" as const, grid: null }, { who: "DL2XYZ", what: "rreport sent" }],
    [{ selected: null, dx: null, phase: "cq" as const, grid: null }, { who: "No station selected", what: "cq" }],
    [{ selected: "K1ABC", dx: null, phase: "idle" as const, grid: null }, { who: "K1ABC", what: "selected: press Call" }],
    [{ selected: null, dx: null, phase: "idle" as const, grid: null }, { who: "No station selected", what: "tap a line to select it" }],
  ])("names the station %#", (input, lines) => {
    expect(stationLines(input)).toEqual(lines);
  });
});
