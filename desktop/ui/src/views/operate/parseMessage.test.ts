import { describe, expect, it } from "vitest";
import { parseMessage, type ParsedMessage } from "./parseMessage";

const none: ParsedMessage = { kind: "other", to: null, from: null, cqMod: null, grid: null, report: null, tail: "none", roger: false, exch: null };

describe("message parser", () => {
  it.each<[string, Partial<ParsedMessage>]>([
    ["CQ K1ABC FN42", { kind: "cq", from: "K1ABC", grid: "FN42", tail: "grid" }],
    ["cq dx k1abc fn42", { kind: "cq", cqMod: "DX", from: "K1ABC", grid: "FN42", tail: "grid" }],
    ["CQ POTA K1ABC", { kind: "cq", cqMod: "POTA", from: "K1ABC" }],
    ["CQ 050 K1ABC FN42", { kind: "cq", cqMod: "050", from: "K1ABC", grid: "FN42", tail: "grid" }],
    ["CQ K1ABC", { kind: "cq", from: "K1ABC" }],
    ["CQ W1AW K1ABC", { kind: "cq", from: "W1AW" }],
    ["QRZ <...> FN42", { kind: "cq", from: null, grid: "FN42", tail: "grid" }],
    ["CQ <PJ4/K1ABC>", { kind: "cq", from: "PJ4/K1ABC" }],
    ["G4XYZ K1ABC FN42", { kind: "call", to: "G4XYZ", from: "K1ABC", grid: "FN42", tail: "grid" }],
    ["G4XYZ K1ABC -07", { kind: "call", to: "G4XYZ", from: "K1ABC", report: -7, tail: "report" }],
    ["G4XYZ K1ABC R+05", { kind: "call", to: "G4XYZ", from: "K1ABC", report: 5, tail: "rreport" }],
    ["G4XYZ K1ABC R -05", { kind: "call", to: "G4XYZ", from: "K1ABC", report: -5, tail: "rreport", roger: true }],
    ["G4XYZ K1ABC R FN42", { kind: "call", to: "G4XYZ", from: "K1ABC", grid: "FN42", tail: "grid", roger: true }],
    ["G4XYZ K1ABC +5", { kind: "call", to: "G4XYZ", from: "K1ABC" }],
    ["G4XYZ K1ABC RR73", { kind: "call", to: "G4XYZ", from: "K1ABC", tail: "RR73" }],
    ["G4XYZ K1ABC RRR", { kind: "call", to: "G4XYZ", from: "K1ABC", tail: "RRR" }],
    ["TU; G4XYZ K1ABC 73", { kind: "call", to: "G4XYZ", from: "K1ABC", tail: "73" }],
    ["G4XYZ K1ABC 3A EMA", { kind: "call", to: "G4XYZ", from: "K1ABC", tail: "exch", exch: "3A EMA" }],
    ["G4XYZ K1ABC R 599 NY", { kind: "call", to: "G4XYZ", from: "K1ABC", tail: "exch", exch: "599 NY", roger: true }],
    ["G4XYZ K1ABC 570012 JO22AB", { kind: "call", to: "G4XYZ", from: "K1ABC", tail: "exch", exch: "570012 JO22AB", grid: "JO22AB" }],
    ["<...> K1ABC -10", { kind: "call", to: null, from: "K1ABC", report: -10, tail: "report" }],
    ["TNX FER QSO 73", { kind: "call", to: "TNX", from: "FER" }],
    ["K1ABC", {}],
    ["", {}],
  ])("%j", (text, fields) => expect(parseMessage(text)).toEqual({ ...none, ...fields }));
});
