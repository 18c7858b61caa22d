// The settings dialog's QSO & sequencing page: how the sequencer answers, ends and gives up.
import { usePage, useApp } from "../../frame/pageContext";
import { ChoiceSetting, NumberSetting, SettingsGroup, SwitchSetting, TextSetting } from "../../frame/settingsFields";
import type { QsoSettings } from "../operate/settings";

const FINAL_CHOICES = [
  ["RR73", "RR73"],
  ["RRR", "RRR"],
  ["73", "73"],
  ["FREE", "Free text"],
] as const;

const CALLER_POLICIES = [
  ["first", "First to answer"],
  ["strongest", "Strongest"],
  ["farthest", "Farthest"],
  ["newest_call", "New station first"],
] as const;

const PARITIES = [
  ["auto", "Opposite of DX"],
  ["even", "Even (:00 :30)"],
  ["odd", "Odd (:15 :45)"],
] as const;

const TX_FREQ_MODES = [
  ["follow_rx", "Follow Rx"],
  ["fixed", "Fixed"],
  ["clear", "Find clear gap"],
] as const;

/** Free final texts keep to the characters a free-text message can carry. */
function freeText(text: string): string {
  return text.toUpperCase().replace(/[^0-9A-Z+\-./? ]/g, "").slice(0, 13);
}

export function QsoSettingsPanel() {
  const { actions } = usePage();
  const q = useApp((s) => s.settings.qso);
  const change = (fn: (d: QsoSettings) => void) => actions.changeSettings((d) => fn(d.qso));
  return (
    <>
      <SettingsGroup title="Sequencing">
        <SwitchSetting
          label="Auto-sequence"
          value={q.auto_seq}
          onChange={(on) => change((d) => void (d.auto_seq = on))}
          note="Move through the six standard messages automatically."
        />
        <NumberSetting label="Give up after (tries)" value={q.max_tries} min={1} max={20} onChange={(v) => change((d) => void (d.max_tries = v))} />
        <SwitchSetting label="Log automatically when complete" value={q.auto_log} onChange={(on) => change((d) => void (d.auto_log = on))} />
        <ChoiceSetting
          label="Choose among callers"
          value={q.callers_policy}
          choices={CALLER_POLICIES}
          onChange={(v) => change((d) => void (d.callers_policy = v))}
          note="Other policies wait for the whole slot before picking."
        />
        <SwitchSetting label="Keep calling CQ when idle" value={q.call_cq_on_idle} onChange={(on) => change((d) => void (d.call_cq_on_idle = on))} />
        <TextSetting
          label="Never reply to"
          value={q.ignore_calls}
          wide
          onChange={(v) => change((d) => void (d.ignore_calls = v.toUpperCase()))}
          note="Comma separated. Callers you will not answer."
        />
      </SettingsGroup>
      <SettingsGroup title="Messages">
        <ChoiceSetting label="Final message" value={q.final_msg} choices={FINAL_CHOICES} onChange={(v) => change((d) => void (d.final_msg = v))} />
        {q.final_msg === "FREE" && (
          <TextSetting label="Free text" value={q.final_free} placeholder="TNX FER QSO 73" maxLength={13} onChange={(v) => change((d) => void (d.final_free = freeText(v)))} />
        )}
        <SwitchSetting label="Send 73 after RR73" value={q.send_73_after_rr73} onChange={(on) => change((d) => void (d.send_73_after_rr73 = on))} />
        <TextSetting
          label="CQ modifier"
          value={q.cq_modifier}
          maxLength={4}
          onChange={(v) => change((d) => void (d.cq_modifier = v.toUpperCase()))}
          note="Sent as “CQ DX K1ABC FN42”."
        />
      </SettingsGroup>
      <SettingsGroup title="Transmit">
        <ChoiceSetting label="Tx slot" value={q.tx_parity} choices={PARITIES} onChange={(v) => change((d) => void (d.tx_parity = v))} />
        <ChoiceSetting label="Tx frequency" value={q.tx_freq_mode} choices={TX_FREQ_MODES} onChange={(v) => change((d) => void (d.tx_freq_mode = v))} />
        <NumberSetting
          label="Stop transmitting after (minutes without an action)"
          value={q.watchdog_min}
          min={1}
          max={60}
          onChange={(v) => change((d) => void (d.watchdog_min = v))}
        />
      </SettingsGroup>
    </>
  );
}
