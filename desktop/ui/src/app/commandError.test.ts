import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { errorText, failureValue } from "./call";
import { answerError, COMMAND_ERROR_CODES, CommandError, isNotBuilt } from "./commandError";

// The codes as the back end names them on the wire (code_name of its ErrorCode).
function backEndCodes(): string[] {
  const header = readFileSync(new URL("../../../../libs/wyr-base/include/wyr/result.hpp", import.meta.url), "utf8");
  return [...header.matchAll(/case ErrorCode::(\w+): return "(\w+)";/g)].map(([, member, name]) => {
    expect(name).toBe(member);
    return name;
  });
}

describe("command errors", () => {
  it("knows every code the back end sends, and adds only its own deadline", () => {
    const codes = backEndCodes();
    expect(codes.length).toBeGreaterThan(0);
    expect([...COMMAND_ERROR_CODES].sort()).toEqual([...codes, "deadline"].sort());
  });

  it.each<[string, unknown, unknown, string | null, unknown]>([
    ["a sentence and a code", "The log is busy.", "busy", "busy", null],
    ["details beside them", "The service answered 404.", "http_status", "http_status", { status: 404 }],
    ["no code", "odd", undefined, null, null],
    ["a code from a later version", "odd", "quota", null, null],
    ["a code that is not a text", "odd", 7, null, null],
  ])("reads an answer with %s", (_label, err, code, known, details) => {
    const error = answerError(err, code, details);
    expect(error).toBeInstanceOf(CommandError);
    expect(error).toMatchObject({ message: err, code: known, details });
    expect(errorText(error)).toBe(err);
  });

  it("hands the details to the readers of the account and support objects, else the sentence", () => {
    const account = { status: 0, code: "offline", message: "No connection.", offline: true };
    expect(failureValue(answerError("No connection.", "offline", account))).toBe(account);
    expect(failureValue(answerError("The rig is not connected.", "offline"))).toBe("The rig is not connected.");
  });

  it("tells a feature that is not built from every other failure", () => {
    expect(isNotBuilt(new CommandError("Rig control is not available yet in this version.", "not_built"))).toBe(true);
    for (const code of COMMAND_ERROR_CODES.filter((c) => c !== "not_built")) {
      expect(isNotBuilt(new CommandError("x", code))).toBe(false);
    }
    expect(isNotBuilt(new Error("not_built"))).toBe(false);
  });
});
