// The WYR Remote view: switching the phone link on, pairing and removing phones, the transmit
// limits and the account link. The phone bridge sends the settings changed here.
import { useCallback, useEffect, useState } from "react";
import { usePage, useApp } from "../../frame/pageContext";
import { ChoiceSetting, InfoSetting, SettingsGroup, SwitchSetting } from "../../frame/settingsFields";
import { errorText } from "../../app/call";
import { AccountPanel, PrivacyNote } from "./AccountPanel";
import { codeEnding, countdownText, linkStatus, pairedPhones, pairingSvg, phonesLine, secondsLeft, TWO_PAIRED } from "./pairing";
import "./phone.css";

interface Code {
  svg: string;
  expiryMs: number;
  phonesAtStart: string[];
}

const FORGET = Symbol("forget");

const ARM_CHOICES = [
  [120, "2 minutes"],
  [300, "5 minutes"],
  [600, "10 minutes"],
] as const;

function PairingPanel({ code, seconds }: { code: Code; seconds: number }) {
  return (
    <div className="pairing-panel">
      <div className="pairing-code" role="img" aria-label="Pairing code" dangerouslySetInnerHTML={{ __html: code.svg }} />
      <div className="pairing-side">
        <p className="pairing-countdown" data-testid="pairing-countdown">
          {countdownText(seconds)}
        </p>
        <p>Open WYR Remote on your phone, choose Add a Decoder, and scan this code.</p>
        <p className="pairing-waiting">Waiting for the phone…</p>
        <small>The code works once, for one phone, and only for ten minutes. Don&apos;t share a picture of it.</small>
      </div>
    </div>
  );
}

/** A row's question with its two answers; both end the question at once. */
function Confirm({ text, yes, onYes, onNo }: { text: string; yes: string; onYes(): void; onNo(): void }) {
  return (
    <span className="phone-confirm">
      <span>{text}</span>
      <button type="button" className="danger" onClick={onYes}>
        {yes}
      </button>
      <button type="button" onClick={onNo}>
        Keep
      </button>
    </span>
  );
}

export function PhoneView() {
  const { bridge, store, actions } = usePage();
  const settings = useApp((s) => s.settings.wyrapp);
  const snapshot = useApp((s) => s.wyrapp);
  const [code, setCode] = useState<Code | null>(null);
  const [seconds, setSeconds] = useState(0);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState<string | typeof FORGET | null>(null);
  const [linked, setLinked] = useState<boolean | null>(null);
  const [email, setEmail] = useState<string | null>(null);
  const phones = pairedPhones(snapshot);

  const refreshAccount = useCallback(() => {
    bridge.supportPaired().then(setLinked, () => setLinked(null));
    bridge.accountEmail().then(setEmail, () => undefined);
  }, [bridge]);
  useEffect(refreshAccount, [refreshAccount, phones.length]);

  useEffect(() => {
    if (!code) return;
    const timer = setInterval(() => setSeconds(secondsLeft(code.expiryMs, Date.now())), 1000);
    return () => clearInterval(timer);
  }, [code]);

  useEffect(() => {
    if (!code) return;
    const ending = codeEnding({ ...code, secondsLeft: seconds }, snapshot, Date.now());
    if (ending === null) return;
    setCode(null);
    setMessage(ending);
  }, [code, seconds, snapshot]);

  const change = (edit: (w: typeof settings) => void) => actions.changeSettings((d) => edit(d.wyrapp));

  async function startPairing() {
    setBusy(true);
    setMessage(null);
    try {
      const offer = await bridge.wyrPairStart();
      const atStart = pairedPhones(store.get().wyrapp).map((p) => p.app_device_id);
      setCode({ svg: pairingSvg(offer.qr), expiryMs: Date.now() + offer.expires_secs * 1000, phonesAtStart: atStart });
      setSeconds(offer.expires_secs);
    } catch (error) {
      setCode(null);
      setMessage(errorText(error));
    } finally {
      setBusy(false);
    }
  }

  const status = linkStatus(snapshot.state);
  const twoPaired = phones.length >= 2;
  return (
    <section className="phone-view" data-view="app" aria-label="WYR Remote">
      <SettingsGroup title="WYR Remote">
        <p className="settings-note">Watch and control this Decoder from your phone.</p>
        <SwitchSetting
          label="Enable WYR Remote"
          value={settings.enabled}
          onChange={(on) => {
            if (!on) {
              setCode(null);
              setMessage(null);
            }
            change((w) => void (w.enabled = on));
          }}
        />
        <InfoSetting label="Status" note={snapshot.detail || undefined}>
          <span className="phone-status" data-tone={status.tone} data-testid="phone-status">
            {status.text}
          </span>
        </InfoSetting>
        <InfoSetting label="Phones">
          <span data-testid="phone-phones">{phonesLine(snapshot)}</span>
        </InfoSetting>
        <InfoSetting label="Pair a phone" note="Open WYR Remote on your phone, choose Add a Decoder, and scan the code.">
          <button type="button" disabled={!settings.enabled || busy || twoPaired} title={twoPaired ? TWO_PAIRED : undefined} onClick={() => void startPairing()}>
            Pair a phone
          </button>
        </InfoSetting>
      </SettingsGroup>

      {code ? (
        <PairingPanel code={code} seconds={seconds} />
      ) : (
        message !== null && (
          <p className="pairing-message" data-testid="pairing-message">
            {message}
          </p>
        )
      )}

      <SettingsGroup title="Paired phones">
        {phones.length === 0 ? (
          <p className="settings-note">No phone is paired yet.</p>
        ) : (
          phones.map((p) => (
            <InfoSetting key={p.app_device_id} label={p.name}>
              {confirming === p.app_device_id ? (
                <Confirm
                  text="Remove this phone?"
                  yes="Remove"
                  onNo={() => setConfirming(null)}
                  onYes={() => {
                    setConfirming(null);
                    bridge.wyrUnpair(p.app_device_id).then((wyrapp) => store.set({ wyrapp }), () => undefined);
                  }}
                />
              ) : (
                <button type="button" onClick={() => setConfirming(p.app_device_id)}>
                  Remove
                </button>
              )}
            </InfoSetting>
          ))
        )}
      </SettingsGroup>

      <SettingsGroup title="Transmit">
        <p className="settings-note">
          Off by default. Only turn this on if you are happy for a paired phone to transmit from this station. You stay responsible for every
          transmission, and for whether remote operation is allowed under your licence.
        </p>
        <SwitchSetting label="Allow transmit from the phone" value={settings.allow_tx} onChange={(on) => change((w) => void (w.allow_tx = on))} />
        <ChoiceSetting
          label="Longest time TX can stay armed"
          value={settings.max_arm_secs}
          choices={ARM_CHOICES}
          onChange={(secs) => change((w) => void (w.max_arm_secs = secs))}
          note="TX stops by itself if the phone goes quiet for 6 seconds, if the link drops, or if someone else takes control. The Halt button on the Decoder always wins."
        />
      </SettingsGroup>

      <SettingsGroup title="Account link">
        {linked === false && (
          <>
            <h3 className="account-heading">Sign in or create a free account</h3>
            <p className="settings-note">Same account as WYR Remote and the website. Needed for Help and support tickets if you have no phone paired.</p>
            <AccountPanel onLinked={refreshAccount} />
          </>
        )}
        <PrivacyNote />
        {linked === true && email && (
          <p data-testid="account-email">
            Signed in as <b>{email}</b>
          </p>
        )}
        <InfoSetting label="Forget my account link" note="Only forgets the link on this computer. To remove this Decoder from your account, use WYR Remote. Paired phones are kept.">
          {confirming === FORGET ? (
            <Confirm
              text="Forget the link on this computer only? Your account and its Decoder entry stay until removed in WYR Remote."
              yes="Forget"
              onNo={() => setConfirming(null)}
              onYes={() => {
                setConfirming(null);
                bridge.wyrForgetAccount().then((wyrapp) => {
                  store.set({ wyrapp });
                  refreshAccount();
                }, () => undefined);
              }}
            />
          ) : (
            <button type="button" onClick={() => setConfirming(FORGET)}>
              Forget
            </button>
          )}
        </InfoSetting>
      </SettingsGroup>
    </section>
  );
}
