import { describe, expect, it } from "vitest";
import { canCreate, canSignIn, canVerify, codeDigits, failureText, needsCode, retryWaitOf, validEmail, type PanelFacts } from "./account";
import { AccountCallError } from "./commands";

const facts = (over: Partial<PanelFacts> = {}): PanelFacts => ({
  email: "op@example.org", password: "secret12", repeated: "secret12", termsAccepted: true, code: "123456", busy: false, retryWait: 0, ...over,
});

describe("validity", () => {
  it.each([
    [" op@example.org  ", true],
    ["a@b.c", true],
    ["op@example", false],
    ["op@@example.org", false],
    ["o p@example.org", false],
    ["@example.org", false],
    ["op@example.", false],
  ])("e-mail %j: %s", (email, valid) => {
    expect(validEmail(email)).toBe(valid);
  });

  it.each<[string, Partial<PanelFacts>, boolean, boolean]>([
    ["everything given", {}, true, true],
    ["a 7-character password", { password: "1234567", repeated: "1234567" }, true, false],
    ["an 8-character password counted untrimmed", { password: " 234567 ", repeated: " 234567 " }, true, true],
    ["201 characters", { password: "x".repeat(201), repeated: "x".repeat(201) }, true, false],
    ["a repeated password that differs", { repeated: "secret13" }, true, false],
    ["the terms not accepted", { termsAccepted: false }, true, false],
    ["no password", { password: "", repeated: "" }, false, false],
    ["an invalid e-mail", { email: "op@example" }, false, false],
    ["busy", { busy: true }, false, false],
    ["a retry wait running", { retryWait: 12 }, false, false],
  ])("%s: sign in %s, create %s", (_label, over, signIn, create) => {
    expect([canSignIn(facts(over)), canCreate(facts(over))]).toEqual([signIn, create]);
  });

  it.each<[string, Partial<PanelFacts>, boolean]>([
    ["six digits", {}, true],
    ["four digits", { code: "1234" }, true],
    ["three digits", { code: "123" }, false],
    ["three digits and blanks", { code: " 123  " }, false],
    ["a retry wait running", { retryWait: 1 }, false],
  ])("verify with %s: %s", (_label, over, ok) => {
    expect(canVerify(facts(over))).toBe(ok);
  });

  it("keeps only digits in the code field, six at most", () => {
    expect(codeDigits("12a3-4 5678")).toBe("123456");
  });
});

const failure = (status: number, message: string, code: string | null = null) => new AccountCallError(message, status, code, false);

describe("failures", () => {
  it.each<[string, unknown, string, number | null]>([
    ["a 429 naming 45 seconds", failure(429, "Too many tries. Wait 45 seconds."), "Too many tries. Wait 45 seconds.", 45],
    ["a 429 naming 1200 s", failure(429, "Slow down: 3 tries, retry in 1200s"), "Slow down: 3 tries, retry in 1200s", 600],
    ["a 429 naming 0 s", failure(429, "retry in 0 s"), "retry in 0 s", 1],
    ["a 429 without a time", failure(429, "Too many requests"), "Too many requests", 30],
    ["a 409 about another account", failure(409, "Decoder belongs to ANOTHER ACCOUNT"),
      "That Decoder is registered to another account. Use Forget my account link in Settings, WYR Remote first, then try again.", null],
    ["a 409 about a linked account", failure(409, "This account already has a decoder"),
      "This account is already linked to another Decoder. Remove that Decoder in WYR Remote (or ask us via the website), then try again.", null],
    ["another 409", failure(409, "E-mail taken"), "E-mail taken", null],
    ["the service unreachable", new AccountCallError("can't reach the server (timeout)", 0, null, true), "can't reach the server (timeout)", null],
    ["a plain failure", new Error("invalid args `email` for command `account_link`: expected string"), "invalid args `email` for command `account_link`: expected string", null],
  ])("%s", (_label, error, text, wait) => {
    expect(failureText(error)).toBe(text);
    expect(retryWaitOf(error)).toBe(wait);
  });

  it("asks for the code only for an address not yet confirmed", () => {
    expect(needsCode(failure(403, "Please verify", "email_not_verified"))).toBe(true);
    expect(needsCode(failure(403, "No plan", "no_plan"))).toBe(false);
  });
});
