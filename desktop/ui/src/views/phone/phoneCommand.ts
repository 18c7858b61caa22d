// A phone command that got through the back end's transmit guard, carried out through the same
// store actions as the operator's clicks. Each ends in one answer: done, or refused with a text.

import type { JsonObject } from "../../app/call";
import type { AppState } from "../../app/joined";
import type { TaggedDecode } from "../operate/decodeList";
import { parseMessage } from "../operate/parseMessage";
import { bandDialKhz, bandOfDialKhz, BAND_NAMES } from "../transmit/bandPlan";
import { CONTEST_DEFINITIONS } from "../transmit/contestDefinitions";
import type { AlertRules } from "./phoneMessages";
import { rigOnline } from "./phoneMessages";

/** The store actions a phone command may run. */
export interface PhoneCommandActions {
  setBand(band: string, dialKhz: number): void;
  setMode(mode: "FT8" | "FT4"): void;
  selectCall(call: string | null, freq?: number): void;
  callStation(call: string, grid?: string | null, slotMs?: number | null): void;
}

export interface PhoneCommandDeps {
  state: Pick<AppState, "settings" | "rig" | "heard">;
  actions: PhoneCommandActions;
  /** The stored decode a cycle numbered, if still known. */
  decode(id: number): TaggedDecode | undefined;
  setAlertRules(rules: AlertRules): void;
  /** Marks the contact about to start as the phone's, before its first transmission is asked for. */
  markPhoneCall(call: string): void;
}

export interface PhoneCommandOutcome {
  /** null when the command was carried out. */
  error: string | null;
  /** A refusal that ends the handling: no status follows. */
  early: boolean;
}

export const UNKNOWN_FREQ = "That frequency is not on a band the Decoder knows.";
export const FT2_REFUSED = "FT2 isn't supported by the Decoder yet.";
export const NO_TARGET = "No station to call.";
export const TX_NOT_ALLOWED = "Transmit from the phone is not allowed in the Decoder's WYR Remote settings.";
export const NO_RIG = "The Decoder has no rig connected to transmit with.";
export const UNKNOWN_COMMAND = "The Decoder doesn't know that command.";

const DONE: PhoneCommandOutcome = { error: null, early: false };
const early = (error: string): PhoneCommandOutcome => ({ error, early: true });

/** The command's id as the answer carries it: 0 when it has none. */
export function commandId(cmd: JsonObject): number {
  return typeof cmd.cmd_id === "number" ? cmd.cmd_id : 0;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.map((v) => (typeof v === "string" ? v : JSON.stringify(v))) : [];
}

export function alertRulesOf(cmd: JsonObject): AlertRules {
  const q = cmd.quiet_hours;
  const quiet = q !== null && typeof q === "object" && !Array.isArray(q) ? q : null;
  return {
    new_dxcc: Boolean(cmd.new_dxcc),
    new_grid: Boolean(cmd.new_grid),
    calling_me: Boolean(cmd.calling_me),
    watched_calls: texts(cmd.watched_calls),
    bands: texts(cmd.bands),
    quiet_hours: quiet ? { start_hhmm: Number(quiet.start_hhmm), end_hhmm: Number(quiet.end_hhmm) } : null,
  };
}

function setBand(cmd: JsonObject, { state, actions }: PhoneCommandDeps): PhoneCommandOutcome {
  const asked = typeof cmd.band === "string" ? cmd.band : JSON.stringify(cmd.band ?? "");
  const band = BAND_NAMES.find((b) => b.toLowerCase() === asked.trim().toLowerCase());
  if (!band) return early(`The Decoder doesn't know the band "${asked}".`);
  const s = state.settings;
  actions.setBand(band, bandDialKhz(s, band, s.mode, false, CONTEST_DEFINITIONS)!);
  return DONE;
}

function setFreq(cmd: JsonObject, { actions }: PhoneCommandDeps): PhoneCommandOutcome {
  const khz = Number(cmd.freq_hz) / 1000;
  const band = khz > 0 ? bandOfDialKhz(khz) : null;
  if (!band) return early(UNKNOWN_FREQ);
  actions.setBand(band, khz);
  return DONE;
}

function call(cmd: JsonObject, { state, actions, decode, markPhoneCall }: PhoneCommandDeps): PhoneCommandOutcome {
  const target = (typeof cmd.target_call === "string" ? cmd.target_call : "").trim().toUpperCase();
  const d = typeof cmd.decode_id === "number" ? decode(cmd.decode_id) : undefined;
  if (target === "") return early(NO_TARGET);
  if (!state.settings.wyrapp.allow_tx) return early(TX_NOT_ALLOWED);
  if (!rigOnline(state)) return early(NO_RIG);
  const audio = typeof cmd.audio_hz === "number" ? cmd.audio_hz : 0;
  actions.selectCall(target, audio !== 0 ? audio : d?.freq);
  const grid = (d ? parseMessage(d.message).grid : null) ?? state.heard[target]?.grid ?? null;
  markPhoneCall(target);
  // The phone's slot parity is not used: the decode's own slot time gives it.
  actions.callStation(target, grid, d?.slot_ms ?? null);
  return DONE;
}

export function runPhoneCommand(cmd: JsonObject, deps: PhoneCommandDeps): PhoneCommandOutcome {
  switch (cmd.type) {
    case "set_band":
      return setBand(cmd, deps);
    case "set_freq":
      return setFreq(cmd, deps);
    case "set_mode":
      if (cmd.mode === "ft8" || cmd.mode === "ft4") {
        deps.actions.setMode(cmd.mode === "ft8" ? "FT8" : "FT4");
        return DONE;
      }
      return { error: FT2_REFUSED, early: false };
    case "call":
      return call(cmd, deps);
    case "request_waterfall":
      // No waterfall is ever sent; the request is answered as done.
      return DONE;
    case "set_alert_rules":
      deps.setAlertRules(alertRulesOf(cmd));
      return DONE;
    default:
      return { error: UNKNOWN_COMMAND, early: false };
  }
}

/** The sequence log's line of a refusal: its text without one closing full stop. */
export function refusalLine(text: string): string {
  return `Remote - failed: ${text.endsWith(".") ? text.slice(0, -1) : text}`;
}
