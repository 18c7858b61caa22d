// Which alert a decode raises, if any: the facts of the decode, the rules tried in their order,
// the key that keeps one station from alerting again and again, and the texts an alert shows
// and speaks.

import type { AlertReq } from "../operate/receiveCommands";
import type { AlertEventId, AlertSettings } from "../operate/settings";

export interface AlertVars {
  call?: string;
  country?: string;
  band?: string;
  snr?: number;
}

export interface ChosenAlert {
  id: AlertEventId;
  vars: AlertVars;
}

/** What a decode says, as far as the rules ask. */
export interface DecodeFeatures {
  from: string | null;
  to: string | null;
  /** Addressed to the own call. */
  toMe: boolean;
  /** The call of the wanted list that matched. */
  wanted: string | null;
  /** A contest runs and the sender would be a new multiplier on this band. */
  newMult: boolean;
  /** New countries, the sender's and the addressee's, each once. */
  newCountries: string[];
  fromCountry: string | null;
  cq: boolean;
  cqDx: boolean;
  /** The sender is in the worked table. */
  fromWorked: boolean;
  band: string;
}

/** The first rule that holds, each only while its event is switched on. */
export function chooseDecodeAlert(f: DecodeFeatures, alerts: AlertSettings): ChosenAlert | null {
  const on = (id: AlertEventId) => alerts.events[id].on;
  const band = f.band;
  const from = f.from ?? undefined;
  const fromCountry = f.fromCountry ?? undefined;
  if (f.toMe && on("my_call")) return { id: "my_call", vars: { call: from, band } };
  if (f.wanted !== null && on("wanted")) return { id: "wanted", vars: { call: f.wanted, band } };
  if (f.newMult && on("contest_mult")) return { id: "contest_mult", vars: { call: from, band } };
  if (f.newCountries.length > 0 && on("new_dxcc")) {
    const country = f.newCountries[0];
    const call = fromCountry === country ? from : (f.to ?? undefined);
    return { id: "new_dxcc", vars: { call, country, band } };
  }
  if (f.cqDx && on("cq_dx")) return { id: "cq_dx", vars: { call: from, country: fromCountry, band } };
  if (f.cq && !f.fromWorked && on("cq_new")) return { id: "cq_new", vars: { call: from, country: fromCountry, band } };
  return null;
}

/** The limiter's key: one per multiplier, wanted call or country; a caller once per slot. */
export function alertKey(alert: ChosenAlert, from: string | null, slotMs: number): string {
  switch (alert.id) {
    case "contest_mult":
      return `mult:${alert.vars.call ?? ""}`;
    case "wanted":
      return `wanted:${alert.vars.call ?? ""}`;
    case "new_dxcc":
      return `dxcc:${alert.vars.country ?? ""}`;
    case "my_call":
      return `me:${from ?? ""}:${slotMs}`;
    default:
      return `${alert.id}:${from ?? ""}`;
  }
}

/** The first call (upper-cased) that an entry matches: "VK9*" a prefix, any other an equal call. */
export function matchWanted(wanted: readonly string[], calls: readonly (string | null | undefined)[]): string | null {
  const entries = wanted.map((w) => w.trim().toUpperCase()).filter((w) => w !== "");
  for (const call of calls) {
    if (!call) continue;
    const upper = call.toUpperCase();
    const hit = entries.some((e) => (e.endsWith("*") ? upper.startsWith(e.slice(0, -1)) : upper === e));
    if (hit) return upper;
  }
  return null;
}

/** A call read out sign by sign: K1ABC/P as "K 1 A B C stroke P". */
export function spellCall(call: string): string {
  return call
    .replace(/[A-Z0-9]/g, (c) => `${c} `)
    .replace(/\//g, " stroke ")
    .replace(/\s+/g, " ")
    .trim();
}

export function fillAlertText(text: string, vars: AlertVars): string {
  return text
    .replace(/\{call\}/g, spellCall(vars.call ?? ""))
    .replace(/\{country\}/g, vars.country ?? "")
    .replace(/\{band\}/g, vars.band ?? "")
    .replace(/\{snr\}/g, vars.snr === undefined ? "" : String(vars.snr))
    .replace(/\s+/g, " ")
    .trim();
}

const DOT = " · ";

function joinPresent(...parts: (string | undefined)[]): string {
  return parts.filter((p): p is string => p !== undefined && p !== "").join(DOT);
}

function withPlace(head: string, vars: AlertVars): string {
  const place = joinPresent(vars.country, vars.band);
  return place === "" ? head : `${head}${DOT}${place}`;
}

/** The status-bar notice of an event; none for a CQ from a station not worked. */
export function alertNotice(id: AlertEventId, vars: AlertVars): { title: string; body: string } | null {
  const call = vars.call ?? "";
  switch (id) {
    case "my_call": {
      const band = vars.band ? ` on ${vars.band}` : "";
      const snr = vars.snr === undefined ? "" : ` (${vars.snr} dB)`;
      return { title: "Someone is calling you", body: `${vars.call || "A station"}${band}${snr}` };
    }
    case "wanted":
      return { title: "Wanted station heard", body: withPlace(call, vars) };
    case "new_dxcc":
      return { title: "New DXCC", body: joinPresent(vars.country ?? "", vars.call, vars.band) };
    case "cq_dx":
      return { title: "CQ DX", body: withPlace(vars.call || "A station", vars) };
    case "confirmed":
      return { title: "New confirmation", body: "QRZ, LoTW or eQSL has confirmed more of your contacts." };
    case "contest_mult":
      return { title: "New multiplier", body: vars.band ? `${call}${DOT}${vars.band}` : call };
    case "qso_logged":
      return { title: "QSO logged", body: withPlace(call, vars) };
    case "cq_new":
      return null;
  }
}

/** The back end's request for an event: its sound, its spoken text and the alerts' output. */
export function buildAlertReq(alerts: AlertSettings, id: AlertEventId, vars: AlertVars): AlertReq {
  const event = alerts.events[id];
  const spoken = event.speak ? fillAlertText(event.text, vars) : "";
  return {
    device: event.device || alerts.device || null,
    sound: event.sound,
    file: event.sound === "file" && event.file !== "" ? event.file : null,
    speak: spoken !== "" ? spoken : null,
    volume: alerts.volume,
    rate: alerts.speech_rate,
    voice: alerts.voice || null,
  };
}
