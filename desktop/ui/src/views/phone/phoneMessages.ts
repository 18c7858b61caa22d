// What the paired phones are told: each finished slot as a cycle with its decodes and alerts, the
// station's status and the transmission's state, built from what the page already holds. The back
// end reads the integers strictly (a fraction or an out-of-range value makes the message unreadable),
// so every number is rounded and clamped here.

import type { AppState } from "../../app/joined";
import { countryCodeOf, dxccOf } from "../log/dxcc/dxcc";
import type { TaggedDecode } from "../operate/decodeList";
import { parseMessage } from "../operate/parseMessage";
import { classifyNeed, type Need, type NeedContext } from "../roster/roster";
import { version as DECODER_VERSION } from "../../../package.json";

export interface QuietHours {
  start_hhmm: number;
  end_hhmm: number;
}

/** The phone's alert rules; each "set_alert_rules" replaces them whole. */
export interface AlertRules {
  new_dxcc: boolean;
  new_grid: boolean;
  calling_me: boolean;
  watched_calls: string[];
  bands: string[];
  quiet_hours: QuietHours | null;
}

export type AlertReason = "calling_me" | "new_dxcc" | "new_grid" | "watched_call";

export interface DecodeFlags {
  is_cq: boolean;
  calling_me: boolean;
  new_dxcc: boolean;
  new_grid: boolean;
  new_band_slot: boolean;
  worked_before: boolean;
}

export interface PhoneDecode {
  id: number;
  snr_db: number;
  dt: number;
  audio_hz: number;
  message: string;
  from_call: string | null;
  to_call: string | null;
  grid: string | null;
  country: string | null;
  flags: DecodeFlags;
}

export interface CycleMessage {
  type: "cycle";
  mode: "ft8" | "ft4";
  band: string;
  freq_hz: number;
  slot_start_ms: number;
  decodes: PhoneDecode[];
}

export interface AlertMessage {
  type: "alert";
  id: number;
  reason: AlertReason;
  call: string;
  detail: string;
  band: string;
  snr_db: number;
}

export interface StatusMessage {
  type: "status";
  band: string;
  freq_hz: number;
  mode: "ft8" | "ft4";
  rig_connected: boolean;
  tx_enabled: boolean;
  transmitting: boolean;
  tx_armed_remote: false;
  decoder_version: string;
}

export interface TxStateMessage {
  type: "tx_state";
  state: "transmitting" | "armed" | "idle";
  target_call: string | null;
  message: string | null;
  reason: null;
}

export type PhoneMessage = CycleMessage | AlertMessage | StatusMessage | TxStateMessage;

/** The store's parts the messages are made of. */
export type PhoneWorld = Pick<AppState, "settings" | "rig" | "tx" | "selectedCall" | "worked" | "dxccBands" | "workedGrids">;

/** Nearest integer, halves toward positive infinity (-7.5 gives -7). */
export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

function tenths(x: number): number {
  return roundHalfUp(x * 10) / 10;
}

export function phoneMode(mode: string): "ft8" | "ft4" {
  return mode === "FT4" ? "ft4" : "ft8";
}

export function rigOnline(s: Pick<AppState, "rig">): boolean {
  return Boolean(s.rig?.connected && s.rig.online);
}

/** The rig's frequency when it reports one, else the dial of the band setting. */
export function phoneFreqHz(s: Pick<AppState, "rig" | "settings">): number {
  if (rigOnline(s) && s.rig!.freq_hz > 0) return roundHalfUp(s.rig!.freq_hz);
  return roundHalfUp(s.settings.band.dial_khz * 1000);
}

const SLOT_ID = /^(\d{2})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})$/;

/** A slot id (YYMMDD_HHMMSS, UTC, years 2000 to 2099) as Unix ms, or null for another form. */
export function slotIdMs(slot: string): number | null {
  const m = SLOT_ID.exec(slot);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  const ms = Date.UTC(2000 + y, mo - 1, d, h, mi, s);
  const back = new Date(ms);
  // Date.UTC rolls a 31st of April over into May; such an id names no time.
  const same = back.getUTCMonth() === mo - 1 && back.getUTCDate() === d && back.getUTCHours() === h && back.getUTCMinutes() === mi && back.getUTCSeconds() === s;
  return same ? ms : null;
}

/** Whether the phone's quiet hours hold at this local clock time (hours × 100 + minutes). */
export function inQuietHours(quiet: QuietHours | null | undefined, hhmm: number): boolean {
  if (!quiet) return false;
  const { start_hhmm: start, end_hhmm: end } = quiet;
  if (start <= end) return start <= hhmm && hhmm < end;
  return hhmm >= start || hhmm < end;
}

export function localHhmm(date: Date): number {
  return date.getHours() * 100 + date.getMinutes();
}

/** What the station would add to the log, always judged per band. */
export function needTag(call: string, grid: string | null, band: string, s: Pick<PhoneWorld, "worked" | "dxccBands" | "workedGrids">): Need | null {
  const ctx: NeedContext = { worked: s.worked, dxccBands: s.dxccBands, workedGrids: s.workedGrids, scope: "band", band };
  return classifyNeed(call, grid, ctx);
}

interface Judged {
  decode: PhoneDecode;
  sender: string | null;
}

function judge(d: TaggedDecode, id: number, ownCall: string, s: PhoneWorld): Judged {
  const parsed = parseMessage(d.message);
  const sender = parsed.kind === "cq" || parsed.kind === "call" ? parsed.from : null;
  const need = sender ? needTag(sender, parsed.grid, s.settings.band.name, s) : null;
  const entity = sender ? dxccOf(sender) : null;
  return {
    sender,
    decode: {
      id,
      snr_db: roundHalfUp(d.snr),
      dt: tenths(d.dt ?? 0),
      audio_hz: Math.min(65535, Math.max(0, roundHalfUp(d.freq))),
      message: d.message,
      from_call: parsed.from,
      to_call: parsed.to,
      grid: parsed.grid,
      country: countryCodeOf(entity),
      flags: {
        is_cq: parsed.kind === "cq",
        calling_me: ownCall !== "" && parsed.kind === "call" && parsed.to === ownCall,
        new_dxcc: need === "dxcc",
        new_grid: need === "grid",
        new_band_slot: need === "band",
        worked_before: need === "wkd",
      },
    },
  };
}

/** The one alert a decode raises under the phone's rules, if any. */
export function chooseAlert(flags: DecodeFlags, sender: string | null, band: string, rules: AlertRules | null, quiet: boolean): AlertReason | null {
  if (!rules || !sender || quiet) return null;
  if (rules.bands.length > 0 && !rules.bands.includes(band)) return null;
  if (flags.calling_me && rules.calling_me) return "calling_me";
  if (flags.new_dxcc && rules.new_dxcc) return "new_dxcc";
  if (flags.new_grid && rules.new_grid) return "new_grid";
  if (rules.watched_calls.some((c) => c.toUpperCase() === sender)) return "watched_call";
  return null;
}

export interface CycleInput {
  slot: string;
  /** The slot's decodes in stored order, each with its number. */
  decodes: readonly (readonly [TaggedDecode, number])[];
  rules: AlertRules | null;
  /** The computer's local clock time, hours × 100 + minutes. */
  hhmm: number;
  nowMs: number;
  /** Gives the next alert number. */
  alertId: () => number;
}

/** The finished slot's cycle and the alerts it raises, in decode order. */
export function cycleMessages(s: PhoneWorld, input: CycleInput): { cycle: CycleMessage; alerts: AlertMessage[] } {
  const ownCall = s.settings.station.call.trim().toUpperCase();
  const band = s.settings.band.name;
  const quiet = inQuietHours(input.rules?.quiet_hours, input.hhmm);
  const decodes: PhoneDecode[] = [];
  const alerts: AlertMessage[] = [];
  for (const [d, id] of input.decodes) {
    const { decode, sender } = judge(d, id, ownCall, s);
    decodes.push(decode);
    const reason = chooseAlert(decode.flags, sender, band, input.rules, quiet);
    if (reason && sender) alerts.push({ type: "alert", id: input.alertId(), reason, call: sender, detail: d.message, band, snr_db: decode.snr_db });
  }
  const first = input.decodes[0]?.[0];
  const cycle: CycleMessage = {
    type: "cycle",
    mode: phoneMode(s.settings.mode),
    band,
    freq_hz: phoneFreqHz(s),
    slot_start_ms: first ? first.slot_ms : (slotIdMs(input.slot) ?? input.nowMs),
    decodes,
  };
  return { cycle, alerts };
}

export function transmitting(s: Pick<AppState, "tx">): boolean {
  return s.tx?.state === "tx";
}

export function statusMessage(s: PhoneWorld): StatusMessage {
  return {
    type: "status",
    band: s.settings.band.name,
    freq_hz: phoneFreqHz(s),
    mode: phoneMode(s.settings.mode),
    rig_connected: rigOnline(s),
    tx_enabled: s.settings.wyrapp.allow_tx && rigOnline(s),
    transmitting: transmitting(s),
    // The back end puts its transmit guard's state here.
    tx_armed_remote: false,
    decoder_version: DECODER_VERSION,
  };
}

/** What makes a status worth sending at once when it changes. */
export function statusKey(s: PhoneWorld): string {
  const rigHz = s.rig ? roundHalfUp(s.rig.freq_hz) : 0;
  return [
    s.settings.band.name,
    roundHalfUp(s.settings.band.dial_khz * 1000),
    s.settings.mode,
    rigOnline(s),
    rigHz,
    s.settings.wyrapp.allow_tx,
    transmitting(s),
  ].join("|");
}

export function txStateMessage(s: PhoneWorld, armed: boolean): TxStateMessage {
  if (transmitting(s)) {
    const message = s.tx?.message;
    return { type: "tx_state", state: "transmitting", target_call: s.selectedCall, message: typeof message === "string" ? message : null, reason: null };
  }
  return { type: "tx_state", state: armed ? "armed" : "idle", target_call: null, message: null, reason: null };
}
