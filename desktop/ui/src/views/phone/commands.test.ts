import { describe, expect, it } from "vitest";
import { AccountCallError } from "./commands";
import { carrying, commandRecorder, describeArguments } from "../../app/testPage";

describeArguments([
  ["phone answer without error", (c) => c.wyrAck(7, true), "wyrapp_ack", { cmdId: 7, ok: true, error: null }],
  ["phone link", (c) => c.wyrConfigure(true, false, 300, "G4XYZ"), "wyrapp_configure",
    { enabled: true, allowTx: false, maxArmSecs: 300, callsign: "G4XYZ" }],
]);

describe("answers and failures", () => {
  it.each<[string, unknown, { message: string; status: number; code: string | null; offline: boolean }]>([
    ["plain text", "error sending request", { message: "error sending request", status: 0, code: null, offline: true }],
    ["lost connection", new Error("The connection to the program was lost."),
      { message: "The connection to the program was lost.", status: 0, code: null, offline: true }],
    ["service answer", { status: 409, code: "email_taken", message: "That e-mail is already registered.", offline: false },
      { message: "That e-mail is already registered.", status: 409, code: "email_taken", offline: false }],
    ["offline object", { status: 0, code: null, message: "No connection", offline: true },
      { message: "No connection", status: 0, code: null, offline: true }],
    ["message only", { message: "Server busy" }, { message: "Server busy", status: 0, code: null, offline: false }],
    ["carried object", carrying({ status: 401, code: "bad_code", message: "Wrong code.", offline: false }),
      { message: "Wrong code.", status: 401, code: "bad_code", offline: false }],
  ])("account failure: %s", async (_label, rejection, expected) => {
    const { commands } = commandRecorder(() => Promise.reject(rejection));
    const error = await commands.accountVerify("a@b.example", "123456").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AccountCallError);
    const { message, status, code, offline } = error as AccountCallError;
    expect({ message, status, code, offline }).toEqual(expected);
  });
});
