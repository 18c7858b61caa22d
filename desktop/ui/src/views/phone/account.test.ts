import { describe, expect, it, vi } from "vitest";
import {
  BACK,
  canCreate,
  canSignIn,
  canVerify,
  CODE_SENT_NOTICE,
  codeDigits,
  failureText,
  INITIAL_PANEL,
  needsCode,
  NOT_VERIFIED_NOTICE,
  READY_NOTICE,
  RESEND_WAIT_S,
  RESENT_NOTICE,
  retryWaitOf,
  runPanelAction,
  tick,
  validEmail,
  type AccountFlowDeps,
  type PanelAction,
  type PanelFacts,
  type PanelState,
} from "./account";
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

describe("the panel's actions", () => {
  function panel(start: Partial<PanelState>, answers: Partial<Record<keyof AccountFlowDeps["commands"], (...args: string[]) => Promise<unknown>>> = {}) {
    let state: PanelState = { ...INITIAL_PANEL, ...start };
    const calls: unknown[][] = [];
    const signedIn = vi.fn();
    const command = (name: keyof AccountFlowDeps["commands"], fallback: unknown) => (...args: string[]) => {
      calls.push([name, ...args]);
      return (answers[name]?.(...args) ?? Promise.resolve(fallback)) as never;
    };
    const commands = {
      accountLink: command("accountLink", "op@example.org"),
      accountTos: command("accountTos", "7"),
      accountRegister: command("accountRegister", null),
      accountVerify: command("accountVerify", null),
      accountResend: command("accountResend", null),
    };
    const busyWhileCalling: boolean[] = [];
    const set = (patch: Partial<PanelState>) => void (state = { ...state, ...patch });
    const run = (action: PanelAction) =>
      runPanelAction(action, () => state, set, { commands: { ...commands, accountLink: (...a) => (busyWhileCalling.push(state.busy), commands.accountLink(...a)) }, signedIn });
    return { run, calls, signedIn, busyWhileCalling, get: () => state, set };
  }
  const notVerified = () => Promise.reject(failure(403, "Please verify your e-mail first.", "email_not_verified"));

  it("signs in with the trimmed e-mail, then forgets the password", async () => {
    const p = panel({ email: "  op@example.org ", password: " pw ", repeated: "x", code: "1" });
    await p.run("signIn");
    expect(p.calls).toEqual([["accountLink", "op@example.org", " pw "]]);
    expect(p.busyWhileCalling).toEqual([true]);
    expect(p.signedIn).toHaveBeenCalledWith("op@example.org");
    expect(p.get()).toMatchObject({ password: "", repeated: "", code: "", busy: false, notice: null });
  });

  it("creates an account with the terms version and asks for the code", async () => {
    const p = panel({ mode: "create", email: "op@example.org", password: "secret12", repeated: "secret12", termsAccepted: true, code: "99" });
    await p.run("create");
    expect(p.calls).toEqual([["accountTos"], ["accountRegister", "op@example.org", "secret12", "7"]]);
    expect(p.get()).toMatchObject({ step: "code", code: "", notice: { kind: "info", text: CODE_SENT_NOTICE } });
  });

  it("moves an unconfirmed address to the code step, and verifying then signs in without asking again", async () => {
    let confirmed = false;
    const p = panel({ email: "op@example.org", password: "secret12" }, { accountLink: () => (confirmed ? Promise.resolve("op@example.org") : notVerified()), accountVerify: async () => void (confirmed = true) });
    await p.run("signIn");
    expect(p.get()).toMatchObject({ step: "code", password: "secret12", notice: { kind: "info", text: NOT_VERIFIED_NOTICE } });
    p.set({ code: " 123456 " });
    await p.run("verify");
    expect(p.calls.slice(1)).toEqual([["accountVerify", "op@example.org", "123456"], ["accountLink", "op@example.org", "secret12"]]);
    expect(p.signedIn).toHaveBeenCalledWith("op@example.org");
  });

  it("after verifying without a password goes back to signing in", async () => {
    const p = panel({ mode: "create", step: "code", email: "op@example.org", code: "123456" });
    await p.run("verify");
    expect(p.calls).toEqual([["accountVerify", "op@example.org", "123456"]]);
    expect(p.get()).toMatchObject({ step: "form", mode: "in", code: "", notice: { kind: "info", text: READY_NOTICE } });
  });

  it("blocks the panel for the announced time after a 429 and keeps the fields", async () => {
    const p = panel({ email: "op@example.org", password: "secret12" }, { accountLink: () => Promise.reject(failure(429, "Too many tries. Wait 45 seconds.")) });
    await p.run("signIn");
    expect(p.get()).toMatchObject({ retryWait: 45, password: "secret12", notice: { kind: "err", text: "Too many tries. Wait 45 seconds." } });
    expect(canSignIn(p.get())).toBe(false);
    for (let i = 0; i < 45; i++) p.set(tick(p.get()));
    expect(p.get().retryWait).toBe(0);
    expect(canSignIn(p.get())).toBe(true);
  });

  it("waits 30 s between code requests, counting down", async () => {
    const p = panel({ step: "code", email: " op@example.org" });
    await p.run("resend");
    expect(p.calls).toEqual([["accountResend", "op@example.org"]]);
    expect(p.get()).toMatchObject({ resendWait: RESEND_WAIT_S, notice: { kind: "info", text: RESENT_NOTICE } });
    p.set(tick(p.get()));
    expect(p.get().resendWait).toBe(29);
  });

  it("going back from the code step drops the password and the code", () => {
    const p = panel({ step: "code", password: "secret12", repeated: "secret12", code: "12", notice: { kind: "info", text: "x" } });
    p.set(BACK);
    expect(p.get()).toMatchObject({ step: "form", password: "", repeated: "", code: "", notice: null });
  });
});
