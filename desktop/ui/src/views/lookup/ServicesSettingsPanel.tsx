// The settings dialog's "Online services": the lookups, the logbooks contacts are sent to, the
// confirmation services, PSK Reporter and the confirmation update, each login with its test.
import { useState } from "react";
import type { JsonObject } from "../../app/call";
import { useApp, usePage } from "../../frame/pageContext";
import { ChoiceSetting, SettingsGroup, SettingsStatusLine, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import { QRZ_NAME } from "./links";
import { currentStatus, TEST_BUTTON_LABEL, testButtonState, type ServiceId } from "./serviceStatus";
import { WyrlogBox } from "../logbook/WyrlogBox";
import type { ServicesSettings } from "./settings";

const TEST_NOTE = "Checks the details with the service now (they are used as shown, save afterwards).";

function TestButton({ service, a, b, onSuccess }: { service: ServiceId; a: string; b: string; onSuccess?: () => void }) {
  const { actions } = usePage();
  const statuses = useApp((s) => s.svcStatus);
  const [testing, setTesting] = useState(false);
  const status = currentStatus(statuses, service, a, b);
  const state = testButtonState(status, testing);
  const run = async () => {
    setTesting(true);
    try {
      if (await actions.testService(service, a, b)) onSuccess?.();
    } finally {
      setTesting(false);
    }
  };
  return (
    <div className="setting service-test" data-service={service}>
      <button type="button" disabled={testing || a.trim() === ""} onClick={() => void run()}>
        <span className="service-light" data-state={state} aria-hidden="true" />
        {TEST_BUTTON_LABEL[state]}
      </button>
      <small className="setting-note" data-state={status ? (status.ok ? "ok" : "bad") : undefined}>
        {status ? status.msg : TEST_NOTE}
      </small>
    </div>
  );
}

function pskLine(on: boolean, psk: { error: string | null; reports: JsonObject[] } | null) {
  if (!on) return <SettingsStatusLine state="off" text="Off" />;
  if (psk?.error) return <SettingsStatusLine state="bad" text={psk.error} />;
  if (psk) return <SettingsStatusLine state="ok" text={`Connected, ${psk.reports.length} reports`} />;
  return <SettingsStatusLine state="wait" text="Waiting for the first answer" />;
}

function ConfirmationsGroup() {
  const { actions } = usePage();
  const sv = useApp((s) => s.settings.services);
  const sync = useApp((s) => s.confirmSync);
  const change = (fn: (d: ServicesSettings) => void) => actions.changeSettings((d) => fn(d.services));
  const busy = sync?.busy === true;
  const counts = sync && !busy ? Object.entries(sync.counts).map(([id, n]) => `${id.toUpperCase()} ${n}`) : [];
  return (
    <SettingsGroup title="Confirmations">
      <small className="setting-note">Calls confirmed by QRZ, LoTW or eQSL are marked in the Log. Save your details first, then update.</small>
      <SwitchSetting label="Update confirmations when the program opens" value={sv.confirm_auto} onChange={(on) => change((d) => void (d.confirm_auto = on))} />
      <div className="setting">
        <button type="button" disabled={busy} onClick={() => void actions.syncConfirmations(false)}>
          {busy ? "Updating…" : "Update now"}
        </button>
        {sync && !busy && (
          <small className="setting-note">
            Last updated {new Date(sync.at).toLocaleTimeString()}: {counts.length > 0 ? counts.join(", ") : "nothing fetched"}
          </small>
        )}
      </div>
    </SettingsGroup>
  );
}

export function ServicesSettingsPanel() {
  const { actions } = usePage();
  const sv = useApp((s) => s.settings.services);
  const psk = useApp((s) => s.psk);
  const change = (fn: (d: ServicesSettings) => void) => actions.changeSettings((d) => fn(d.services));
  return (
    <>
      <WyrlogBox />
      <SettingsGroup title="Callsign lookup">
        <small className="setting-note">
          Shows the name, place and details of the selected station. WYRlog needs no key: it only sends the callsign to the WYRlog server (the
          address in the WYRlog box above) and finds members of WYRlog. If the first one has nothing, the other is tried.
        </small>
        <SwitchSetting label="Look up callsigns on WYRlog" value={sv.wyrlog_lookup} onChange={(on) => change((d) => void (d.wyrlog_lookup = on))} />
        <ChoiceSetting
          label="Ask first"
          value={sv.lookup_first === "qrz" ? "qrz" : "wyrlog"}
          choices={[
            ["wyrlog", "WYRlog, then QRZ"],
            ["qrz", "QRZ, then WYRlog"],
          ]}
          onChange={(v) => change((d) => void (d.lookup_first = v))}
          note="QRZ is only used when its lookup is on below and your QRZ details are filled in."
        />
      </SettingsGroup>
      <SettingsGroup title={`${QRZ_NAME} lookup`}>
        <small className="setting-note">
          Shows the photo, name and place of the selected station. Needs a QRZ XML Data subscription, which is separate from the Logbook key below.
        </small>
        <SwitchSetting label="Look up the selected station" value={sv.qrz_lookup} onChange={(on) => change((d) => void (d.qrz_lookup = on))} />
        <TextSetting label="QRZ username" value={sv.qrz_user} onChange={(v) => change((d) => void (d.qrz_user = v))} />
        <TextSetting label="QRZ password" value={sv.qrz_pass} secret onChange={(v) => change((d) => void (d.qrz_pass = v))} />
        <TestButton service="qrzxml" a={sv.qrz_user} b={sv.qrz_pass} />
      </SettingsGroup>
      <SettingsGroup title={`${QRZ_NAME} Logbook`}>
        <small className="setting-note">
          Your API key is on your QRZ logbook&apos;s settings page. It sends each new contact to your QRZ logbook and can bring back which ones are
          confirmed.
        </small>
        <TextSetting label="Logbook API key" value={sv.qrz_key} secret onChange={(v) => change((d) => void (d.qrz_key = v))} />
        <SwitchSetting
          label="Send each logged contact to QRZ"
          value={sv.qrz_upload}
          onChange={(on) => change((d) => void (d.qrz_upload = on))}
          note="Switched on for you when the key test succeeds. This one takes effect straight away, without pressing Save."
        />
        <TestButton service="qrz" a={sv.qrz_key} b="" onSuccess={() => change((d) => void (d.qrz_upload = true))} />
      </SettingsGroup>
      <SettingsGroup title="QSL Master">
        <small className="setting-note">An electronic QSL bureau. Contacts are queued there as you log them.</small>
        <TextSetting label="API key" value={sv.qslmaster_key} secret onChange={(v) => change((d) => void (d.qslmaster_key = v))} />
        <SwitchSetting label="Send each logged contact to QSL Master" value={sv.qslmaster_upload} onChange={(on) => change((d) => void (d.qslmaster_upload = on))} />
        <TestButton service="qslmaster" a={sv.qslmaster_key} b="" />
      </SettingsGroup>
      <SettingsGroup title="Logbook of The World (LoTW)">
        <small className="setting-note">Used to find out which contacts are confirmed. Your LoTW website username and password.</small>
        <TextSetting label="Username" value={sv.lotw_user} onChange={(v) => change((d) => void (d.lotw_user = v))} />
        <TextSetting label="Password" value={sv.lotw_pass} secret onChange={(v) => change((d) => void (d.lotw_pass = v))} />
        <TestButton service="lotw" a={sv.lotw_user} b={sv.lotw_pass} />
      </SettingsGroup>
      <SettingsGroup title="eQSL">
        <small className="setting-note">Used to find out which contacts are confirmed. Your eQSL callsign and password.</small>
        <TextSetting label="Callsign" value={sv.eqsl_user} upper onChange={(v) => change((d) => void (d.eqsl_user = v))} />
        <TextSetting label="Password" value={sv.eqsl_pass} secret onChange={(v) => change((d) => void (d.eqsl_pass = v))} />
        <TestButton service="eqsl" a={sv.eqsl_user} b={sv.eqsl_pass} />
      </SettingsGroup>
      <SettingsGroup title="PSK Reporter">
        <small className="setting-note">
          Shows on the Map (Reports) where your signal was heard. Asks the PSK Reporter website for your own callsign only, at most every five minutes.
        </small>
        <SwitchSetting label="Fetch reports of who heard me" value={sv.psk_on} onChange={(on) => change((d) => void (d.psk_on = on))} />
        {pskLine(sv.psk_on, psk)}
      </SettingsGroup>
      <ConfirmationsGroup />
    </>
  );
}
