// The account panel's rules apart from its markup: when each step may be submitted, how the
// account service's failures read, and how long its rate limit blocks the panel.

import { errorText } from "../../app/call";
import { AccountCallError, type PhoneCommands } from "./commands";

const EMAIL = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

export function validEmail(email: string): boolean {
  return EMAIL.test(email.trim());
}

export interface PanelFacts {
  email: string;
  password: string;
  repeated: string;
  termsAccepted: boolean;
  code: string;
  busy: boolean;
  retryWait: number;
}

const free = (p: PanelFacts) => !p.busy && p.retryWait === 0;

export function canSignIn(p: PanelFacts): boolean {
  return validEmail(p.email) && p.password !== "" && free(p);
}

export function canCreate(p: PanelFacts): boolean {
  return validEmail(p.email) && p.password.length >= 8 && p.password.length <= 200 && p.repeated === p.password && p.termsAccepted && free(p);
}

export function canVerify(p: PanelFacts): boolean {
  return p.code.trim().length >= 4 && free(p);
}

/** Digits only, as typed into the code field, at most six. */
export function codeDigits(text: string): string {
  return text.replace(/\D/g, "").slice(0, 6);
}

export const NOT_VERIFIED_NOTICE = "Please enter the 6 digit code we emailed you. Check your junk folder; emails can land there.";
export const CODE_SENT_NOTICE = "We emailed you a 6 digit code. Emails can land in junk, so check there.";
export const READY_NOTICE = "Your account is ready. Sign in below.";
export const RESENT_NOTICE = "If that address needs a code, a new one is on its way.";
export const RESEND_WAIT_S = 30;

/** The account is not confirmed yet: the panel asks for the e-mailed code instead. */
export function needsCode(error: unknown): boolean {
  return error instanceof AccountCallError && error.status === 403 && error.code === "email_not_verified";
}

export function failureText(error: unknown): string {
  if (!(error instanceof AccountCallError)) return errorText(error);
  const message = error.message.toLowerCase();
  if (error.status === 409 && message.includes("already has a decoder")) {
    return "This account is already linked to another Decoder. Remove that Decoder in WYR Remote (or ask us via the website), then try again.";
  }
  if (error.status === 409 && message.includes("another account")) {
    return "That Decoder is registered to another account. Use Forget my account link in Settings, WYR Remote first, then try again.";
  }
  return error.message;
}

/** Seconds a rate-limited answer blocks the panel: the first number followed by "s", 1 to 600;
 *  30 when it names none. Null for any other failure. */
export function retryWaitOf(error: unknown): number | null {
  if (!(error instanceof AccountCallError) || error.status !== 429) return null;
  const m = /(\d+)\s*s/i.exec(error.message);
  if (!m) return 30;
  return Math.min(600, Math.max(1, Number(m[1])));
}

export type Notice = { kind: "err" | "info"; text: string } | null;

export interface PanelState extends PanelFacts {
  mode: "in" | "create";
  step: "form" | "code";
  notice: Notice;
  resendWait: number;
}

export const INITIAL_PANEL: PanelState = {
  mode: "in",
  step: "form",
  email: "",
  password: "",
  repeated: "",
  termsAccepted: false,
  code: "",
  busy: false,
  notice: null,
  retryWait: 0,
  resendWait: 0,
};

export interface AccountFlowDeps {
  commands: Pick<PhoneCommands, "accountLink" | "accountTos" | "accountRegister" | "accountVerify" | "accountResend">;
  signedIn(email: string): void;
}

export type PanelAction = "signIn" | "create" | "verify" | "resend";

/** One action of the panel, on the trimmed e-mail: busy while it runs, its failure shown under the
 *  panel (or, for an address not confirmed yet, the code step). */
export async function runPanelAction(action: PanelAction, get: () => PanelState, set: (patch: Partial<PanelState>) => void, deps: AccountFlowDeps): Promise<void> {
  const { commands } = deps;
  const email = get().email.trim();
  const signIn = async () => {
    const linked = await commands.accountLink(email, get().password);
    set({ password: "", repeated: "", code: "" });
    deps.signedIn(linked);
  };
  set({ busy: true, notice: null });
  try {
    switch (action) {
      case "signIn":
        await signIn();
        break;
      case "create":
        await commands.accountRegister(email, get().password, await commands.accountTos());
        set({ step: "code", code: "", notice: { kind: "info", text: CODE_SENT_NOTICE } });
        break;
      case "verify":
        await commands.accountVerify(email, get().code.trim());
        if (get().password === "") set({ step: "form", mode: "in", code: "", notice: { kind: "info", text: READY_NOTICE } });
        else await signIn();
        break;
      case "resend":
        await commands.accountResend(email);
        set({ resendWait: RESEND_WAIT_S, notice: { kind: "info", text: RESENT_NOTICE } });
        break;
    }
  } catch (error) {
    if (needsCode(error)) {
      set({ step: "code", notice: { kind: "info", text: NOT_VERIFIED_NOTICE } });
    } else {
      const wait = retryWaitOf(error);
      set({ notice: { kind: "err", text: failureText(error) }, ...(wait === null ? {} : { retryWait: wait }) });
    }
  } finally {
    set({ busy: false });
  }
}

/** Back from the code step: the password goes too. */
export const BACK: Partial<PanelState> = { step: "form", password: "", repeated: "", code: "", notice: null };

/** One second of both waits. */
export function tick(s: Pick<PanelState, "retryWait" | "resendWait">): Partial<PanelState> {
  return { retryWait: Math.max(0, s.retryWait - 1), resendWait: Math.max(0, s.resendWait - 1) };
}
