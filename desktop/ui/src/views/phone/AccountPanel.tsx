// Signing in to the maker's account, or creating one and confirming it with the e-mailed code, so
// that this computer is linked to the account. The password and the code live only here.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { usePage } from "../../frame/pageContext";
import {
  canCreate,
  canSignIn,
  canVerify,
  CODE_SENT_NOTICE,
  codeDigits,
  failureText,
  needsCode,
  NOT_VERIFIED_NOTICE,
  READY_NOTICE,
  RESEND_WAIT_S,
  RESENT_NOTICE,
  retryWaitOf,
} from "./account";
import { PRIVACY_PAGE, TERMS_PAGE } from "./makerPages";

type Notice = { kind: "err" | "info"; text: string } | null;

function MakerLink({ url, children }: { url: string; children: string }) {
  const { bridge } = usePage();
  return (
    <button type="button" className="link-button" onClick={() => void bridge.openLink(url).catch(() => undefined)}>
      {children}
    </button>
  );
}

/** What support tickets hold, beside the account panel. */
export function PrivacyNote() {
  return (
    <p className="privacy-note">
      Support tickets include what you type, your Decoder version and, if you choose, a screenshot and log. We keep them to help you
      until you delete your account. See the <MakerLink url={PRIVACY_PAGE}>Privacy Policy</MakerLink>.
    </p>
  );
}

export function AccountPanel({ onLinked }: { onLinked: (email: string) => void }) {
  const { bridge, actions } = usePage();
  const [mode, setMode] = useState<"in" | "create">("in");
  const [step, setStep] = useState<"form" | "code">("form");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [repeated, setRepeated] = useState("");
  const [termsAccepted, setTermsAccepted] = useState(false);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const [retryWait, setRetryWait] = useState(0);
  const [resendWait, setResendWait] = useState(0);
  const codeField = useRef<HTMLInputElement>(null);

  // One tick a second while either wait runs; none once both are 0 or the panel is gone.
  useEffect(() => {
    if (retryWait === 0 && resendWait === 0) return;
    const timer = setTimeout(() => {
      setRetryWait((w) => Math.max(0, w - 1));
      setResendWait((w) => Math.max(0, w - 1));
    }, 1000);
    return () => clearTimeout(timer);
  }, [retryWait, resendWait]);

  useEffect(() => {
    if (step === "code") codeField.current?.focus();
  }, [step]);

  const facts = { email, password, repeated, termsAccepted, code, busy, retryWait };
  const address = email.trim();

  async function act(steps: () => Promise<void>) {
    setBusy(true);
    setNotice(null);
    try {
      await steps();
    } catch (error) {
      if (needsCode(error)) {
        setStep("code");
        setNotice({ kind: "info", text: NOT_VERIFIED_NOTICE });
      } else {
        setNotice({ kind: "err", text: failureText(error) });
        const wait = retryWaitOf(error);
        if (wait !== null) setRetryWait(wait);
      }
    } finally {
      setBusy(false);
    }
  }

  async function signIn() {
    const linked = await bridge.accountLink(address, password);
    setPassword("");
    setRepeated("");
    setCode("");
    actions.toast("ok", `Signed in as ${linked}.`);
    onLinked(linked);
  }

  const create = () =>
    act(async () => {
      const tos = await bridge.accountTos();
      await bridge.accountRegister(address, password, tos);
      setStep("code");
      setCode("");
      setNotice({ kind: "info", text: CODE_SENT_NOTICE });
    });

  const verify = () =>
    act(async () => {
      await bridge.accountVerify(address, code.trim());
      if (password === "") {
        setStep("form");
        setMode("in");
        setCode("");
        setNotice({ kind: "info", text: READY_NOTICE });
      } else {
        await signIn();
      }
    });

  const resend = () =>
    act(async () => {
      await bridge.accountResend(address);
      setResendWait(RESEND_WAIT_S);
      setNotice({ kind: "info", text: RESENT_NOTICE });
    });

  const back = () => {
    setStep("form");
    setPassword("");
    setRepeated("");
    setCode("");
    setNotice(null);
  };

  const submitLabel = (idle: string) => (busy ? "Please wait…" : retryWait > 0 ? `Try again in ${retryWait} s` : idle);
  const possible = mode === "in" ? canSignIn(facts) : canCreate(facts);

  function submitForm(e: FormEvent) {
    e.preventDefault();
    if (possible) void (mode === "in" ? act(signIn) : create());
  }

  function submitCode(e: FormEvent) {
    e.preventDefault();
    if (canVerify(facts)) void verify();
  }

  return (
    <div className="account-panel" data-step={step}>
      {step === "form" ? (
        <>
          <div className="account-chips">
            {(["in", "create"] as const).map((m) => (
              <button
                key={m}
                type="button"
                aria-pressed={mode === m}
                onClick={() => {
                  setMode(m);
                  setNotice(null);
                }}
              >
                {m === "in" ? "Sign in" : "Create account"}
              </button>
            ))}
          </div>
          <form autoComplete="off" onSubmit={submitForm}>
            <label className="account-field">
              Email
              <input type="email" value={email} spellCheck={false} onChange={(e) => setEmail(e.target.value)} />
            </label>
            <label className="account-field">
              Password
              <input type="password" value={password} onChange={(e) => setPassword(e.target.value)} />
              {mode === "create" && <small>8 to 200 characters.</small>}
            </label>
            {mode === "create" && (
              <>
                <label className="account-field">
                  Repeat password
                  <input type="password" value={repeated} onChange={(e) => setRepeated(e.target.value)} />
                  {repeated !== "" && repeated !== password && <small className="account-amber">The passwords don&apos;t match.</small>}
                </label>
                <div className="account-terms">
                  <input type="checkbox" aria-label="I accept the Terms and Privacy policy" checked={termsAccepted} onChange={(e) => setTermsAccepted(e.target.checked)} />
                  <span>
                    I accept the <MakerLink url={TERMS_PAGE}>Terms</MakerLink> and <MakerLink url={PRIVACY_PAGE}>Privacy policy</MakerLink>
                  </span>
                </div>
              </>
            )}
            <div className="account-submit">
              <button type="submit" disabled={!possible}>
                {submitLabel(mode === "in" ? "Sign in" : "Create account")}
              </button>
              <small>
                {mode === "in"
                  ? "Same email and password as WYR Remote and the website. The password is not saved."
                  : "Free accounts can raise support tickets. Emails can land in junk, so check there for the code."}
              </small>
            </div>
          </form>
        </>
      ) : (
        <form autoComplete="off" onSubmit={submitCode}>
          <p>
            Enter the 6 digit code we emailed to <b>{address}</b>.
          </p>
          <input
            ref={codeField}
            className="account-code"
            aria-label="Code"
            inputMode="numeric"
            maxLength={6}
            value={code}
            onChange={(e) => setCode(codeDigits(e.target.value))}
          />
          <div className="account-submit">
            <button type="submit" disabled={!canVerify(facts)}>
              {submitLabel("Verify")}
            </button>
            <button type="button" disabled={busy || resendWait > 0} onClick={() => void resend()}>
              {resendWait > 0 ? `Send a new code (${resendWait} s)` : "Send a new code"}
            </button>
            <button type="button" disabled={busy} onClick={back}>
              Back
            </button>
          </div>
          <small>Didn&apos;t get it? Check junk, or send a new code.</small>
        </form>
      )}
      {notice && (
        <p className="account-notice" data-kind={notice.kind} role="status">
          {notice.text}
        </p>
      )}
    </div>
  );
}
