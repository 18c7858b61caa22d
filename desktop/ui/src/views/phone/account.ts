// The account panel's rules apart from its markup: when each step may be submitted, how the
// account service's failures read, and how long its rate limit blocks the panel.

import { errorText } from "../../app/call";
import { AccountCallError } from "./commands";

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
