// Signing in to the maker's account, or creating one and confirming it with the e-mailed code, so
// that this computer is linked to the account. The password and the code live only here.
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { usePage } from "../../frame/pageContext";
import { BACK, canCreate, canSignIn, canVerify, codeDigits, INITIAL_PANEL, runPanelAction, tick, type PanelAction, type PanelState } from "./account";
import { useMakerPages } from "./makerPages";
import "./account.css";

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
  const { privacy } = useMakerPages();
  return (
    <p className="privacy-note">
      Support tickets include what you type, your Decoder version and, if you choose, a screenshot and log. We keep them to help you
      until you delete your account. See the <MakerLink url={privacy}>Privacy Policy</MakerLink>.
    </p>
  );
}

export function AccountPanel({ onLinked }: { onLinked: (email: string) => void }) {
  const { bridge, actions } = usePage();
  const pages = useMakerPages();
  const [state, setState] = useState(INITIAL_PANEL);
  // The actions read the state as it is after their own awaits, not as it was rendered.
  const current = useRef(state);
  const set = useCallback((patch: Partial<PanelState>) => setState((current.current = { ...current.current, ...patch })), []);
  const codeField = useRef<HTMLInputElement>(null);
  const { mode, step, email, password, repeated, termsAccepted, code, busy, notice, retryWait, resendWait } = state;

  // One tick a second while either wait runs; none once both are 0 or the panel is gone.
  useEffect(() => {
    if (retryWait === 0 && resendWait === 0) return;
    const timer = setTimeout(() => set(tick(current.current)), 1000);
    return () => clearTimeout(timer);
  }, [retryWait, resendWait, set]);

  useEffect(() => {
    if (step === "code") codeField.current?.focus();
  }, [step]);

  const run = (action: PanelAction) =>
    void runPanelAction(action, () => current.current, set, {
      commands: bridge,
      signedIn: (linked) => {
        actions.toast("ok", `Signed in as ${linked}.`);
        onLinked(linked);
      },
    });

  const address = email.trim();
  const submitLabel = (idle: string) => (busy ? "Please wait…" : retryWait > 0 ? `Try again in ${retryWait} s` : idle);
  const possible = mode === "in" ? canSignIn(state) : canCreate(state);

  function submitForm(e: FormEvent) {
    e.preventDefault();
    if (possible) run(mode === "in" ? "signIn" : "create");
  }

  function submitCode(e: FormEvent) {
    e.preventDefault();
    if (canVerify(state)) run("verify");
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
                onClick={() => set({ mode: m, notice: null })}
              >
                {m === "in" ? "Sign in" : "Create account"}
              </button>
            ))}
          </div>
          <form autoComplete="off" noValidate onSubmit={submitForm}>
            <label className="account-field">
              Email
              <input type="email" value={email} spellCheck={false} onChange={(e) => set({ email: e.target.value })} />
            </label>
            <label className="account-field">
              Password
              <input type="password" value={password} onChange={(e) => set({ password: e.target.value })} />
              {mode === "create" && <small>8 to 200 characters.</small>}
            </label>
            {mode === "create" && (
              <>
                <label className="account-field">
                  Repeat password
                  <input type="password" value={repeated} onChange={(e) => set({ repeated: e.target.value })} />
                  {repeated !== "" && repeated !== password && <small className="account-amber">The passwords don&apos;t match.</small>}
                </label>
                <div className="account-terms">
                  <input type="checkbox" aria-label="I accept the Terms and Privacy policy" checked={termsAccepted} onChange={(e) => set({ termsAccepted: e.target.checked })} />
                  <span>
                    I accept the <MakerLink url={pages.terms}>Terms</MakerLink> and <MakerLink url={pages.privacy}>Privacy policy</MakerLink>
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
        <form autoComplete="off" noValidate onSubmit={submitCode}>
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
            onChange={(e) => set({ code: codeDigits(e.target.value) })}
          />
          <div className="account-submit">
            <button type="submit" disabled={!canVerify(state)}>
              {submitLabel("Verify")}
            </button>
            <button type="button" disabled={busy || resendWait > 0} onClick={() => run("resend")}>
              {resendWait > 0 ? `Send a new code (${resendWait} s)` : "Send a new code"}
            </button>
            <button type="button" disabled={busy} onClick={() => set(BACK)}>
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
