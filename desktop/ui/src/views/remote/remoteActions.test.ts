import { describe, expect, it } from "vitest";
import { readRemoteRequest, type RemoteRequest } from "./remoteActions";

const act = (name: string, args: unknown) => JSON.stringify({ t: "act", name, args });

describe("a browser's request", () => {
  const cases: [string, string, boolean, RemoteRequest][] = [
    ["hello", JSON.stringify({ t: "hello" }), false, { kind: "hello" }],
    ["halt, always", act("haltTx", []), false, { kind: "run", name: "haltTx", args: [] }],
    ["a selection", act("selectCall", ["DL2XYZ", 1234.5]), false, { kind: "run", name: "selectCall", args: ["DL2XYZ", 1234.5] }],
    ["no selection", act("selectCall", [null]), false, { kind: "run", name: "selectCall", args: [null] }],
    ["a grid", act("setDxGrid", ["DL2XYZ", "JO31"]), false, { kind: "run", name: "setDxGrid", args: ["DL2XYZ", "JO31"] }],
    ["a grid cleared", act("setDxGrid", ["DL2XYZ", ""]), false, { kind: "run", name: "setDxGrid", args: ["DL2XYZ", ""] }],
    ["args not a list count as none", act("clearDecodes", { x: 1 }), false, { kind: "run", name: "clearDecodes", args: [] }],
    ["CQ without allow_tx", act("callCq", []), false, { kind: "deny", name: "callCq" }],
    ["a band without allow_tx", act("setBand", ["20m", 14074]), false, { kind: "deny", name: "setBand" }],
    ["CQ with allow_tx", act("callCq", []), true, { kind: "run", name: "callCq", args: [] }],
    ["a call with its grid", act("callStation", ["K1ABC", "FN42", null]), true, { kind: "run", name: "callStation", args: ["K1ABC", "FN42", null] }],
    ["a band of the plan", act("setBand", ["40m", 7047.5]), true, { kind: "run", name: "setBand", args: ["40m", 7047.5] }],
    ["FT4", act("setMode", ["FT4"]), true, { kind: "run", name: "setMode", args: ["FT4"] }],
    ["arming", act("setArmed", [true]), true, { kind: "run", name: "setArmed", args: [true] }],
    // Ignored without a refusal: not ours, or arguments that are not what the action takes.
    ["an object among the arguments", act("callCq", [{ evil: 1 }]), false, { kind: "ignore" }],
    ["a list among the arguments", act("selectCall", [["K1ABC"]]), false, { kind: "ignore" }],
    ["an unknown action", act("replaceSettings", [null]), true, { kind: "ignore" }],
    ["a settings change", act("changeSettings", []), true, { kind: "ignore" }],
    ["a band not in the plan", act("setBand", ["2m", 144174]), true, { kind: "ignore" }],
    ["a dial outside its band", act("setBand", ["20m", 7074]), true, { kind: "ignore" }],
    ["a dial as text", act("setBand", ["20m", "14074"]), true, { kind: "ignore" }],
    ["another mode", act("setMode", ["JT65"]), true, { kind: "ignore" }],
    ["a call of no sane form", act("callStation", ["<script>"]), true, { kind: "ignore" }],
    ["a call far too long", act("selectCall", ["K1ABCDEFGHIJKLMNOP"]), false, { kind: "ignore" }],
    ["a call without a digit", act("selectCall", ["HELLO"]), false, { kind: "ignore" }],
    ["a locator of no sane form", act("setDxGrid", ["K1ABC", "ZZ99"]), false, { kind: "ignore" }],
    ["arming with text", act("setArmed", ["yes"]), true, { kind: "ignore" }],
    ["extra arguments", act("haltTx", [1]), false, { kind: "ignore" }],
    ["a frequency off the audio range", act("selectCall", ["K1ABC", 1e9]), false, { kind: "ignore" }],
    ["unparsable", "{", true, { kind: "ignore" }],
    ["not an object", "42", true, { kind: "ignore" }],
    ["not a text", 42 as unknown as string, true, { kind: "ignore" }],
    ["another type", JSON.stringify({ t: "state" }), true, { kind: "ignore" }],
  ];
  it.each(cases)("%s", (_, text, allowTx, expected) => {
    expect(readRemoteRequest(text, allowTx)).toEqual(expected);
  });
});
