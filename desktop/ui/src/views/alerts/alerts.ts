// The alerts of one page: what each decode raises, through the limiter, and how one alert is
// raised: its notice in the status bar and its sound and speech on the alert output.

import type { AppStore } from "../../app/store";
import type { AlertReq, DecodeRecord } from "../operate/receiveCommands";
import type { AlertEventId, AlertSettings } from "../operate/settings";
import { activeContest, dxccCountry, isNewContestMult, isNewDxcc, isWorked, workedCountries } from "../operate/neighbours";
import { parseMessage } from "../operate/parseMessage";
import { alertKey, alertNotice, buildAlertReq, chooseDecodeAlert, matchWanted, type AlertVars, type DecodeFeatures } from "./alertChoice";
import { AlertLimiter } from "./alertLimiter";
import { alertGain, speakInPage } from "./browserAlertPlayer";

/** Decodes of a slot that began longer ago than this (a fast replay) raise nothing. */
const LATE_MS = 60_000;
const MY_CALL_MAX = 3;
const MY_CALL_WINDOW_MS = 1000;

export interface AlertDeps {
  store: AppStore;
  notify(title: string, body: string): void;
  playAlert(req: AlertReq, wait: boolean): Promise<unknown>;
  /** The page's own clock. */
  now(): number;
  /** The page's speech, used when the back end cannot play. */
  audio?: Parameters<typeof speakInPage>[0];
}

export interface Alerts {
  onDecodeAlert(d: DecodeRecord): void;
  /** One event's notice and sound; in test mode even when switched off, and a failure rejects. */
  raiseAlert(alerts: AlertSettings, id: AlertEventId, vars: AlertVars, test?: boolean): Promise<void>;
}

function decodeFeatures(store: AppStore, d: DecodeRecord): DecodeFeatures {
  const s = store.get();
  const parsed = parseMessage(d.message);
  const myCall = s.settings.station.call.trim().toUpperCase();
  const band = s.settings.band.name;
  const { from, to } = parsed;
  const others = [from, to].filter((c): c is string => c !== null && c !== myCall);

  const newCountries: string[] = [];
  const worked = workedCountries(s.worked);
  if (worked.size > 0) {
    for (const call of others) {
      const country = dxccCountry(call);
      if (country && !newCountries.includes(country) && isNewDxcc(country, band, s.settings.reporting.dxcc_scope, worked, s.dxccBands)) {
        newCountries.push(country);
      }
    }
  }
  const contest = activeContest(s);
  const newMult = contest !== null && from !== null && !(myCall !== "" && (from === myCall || to === myCall)) && isNewContestMult(contest, from, band, parsed.grid ?? s.heard[from]?.grid ?? "", parsed.exch ?? "");
  return {
    from,
    to,
    toMe: myCall !== "" && to === myCall,
    wanted: matchWanted(s.settings.alerts.wanted, [from, to !== myCall ? to : null]),
    newMult,
    newCountries,
    fromCountry: from ? dxccCountry(from) : null,
    cq: parsed.kind === "cq",
    cqDx: parsed.kind === "cq" && parsed.cqMod === "DX",
    fromWorked: from !== null && isWorked(s.worked, from),
    band,
  };
}

export function createAlerts(deps: AlertDeps): Alerts {
  const limiter = new AlertLimiter();
  const audio = deps.audio ?? globalThis;

  async function raiseAlert(alerts: AlertSettings, id: AlertEventId, vars: AlertVars, test = false): Promise<void> {
    const event = alerts.events[id];
    const notice = alertNotice(id, vars);
    if ((alerts.desktop_notify || test) && (test || event.on) && notice) {
      deps.notify(test ? `${notice.title} (test)` : notice.title, notice.body);
    }
    if (!test && (!alerts.sound || !event.on)) return;
    const req = buildAlertReq(alerts, id, vars);
    if (req.sound === "none" && !req.speak) return;
    try {
      await deps.playAlert(req, test);
    } catch (error) {
      // Without the back end's player the page can still say it.
      if (req.speak) speakInPage(audio, req.speak, alertGain(req.volume));
      if (test) throw error;
    }
  }

  function onDecodeAlert(d: DecodeRecord): void {
    const s = deps.store.get();
    if (!s.settings.alerts.sound) return;
    if (Math.abs(deps.now() + s.clockOffset - d.slot_ms) > LATE_MS) return;
    const features = decodeFeatures(deps.store, d);
    const chosen = chooseDecodeAlert(features, s.settings.alerts);
    if (!chosen) return;
    const vars: AlertVars = { ...chosen.vars, snr: d.snr };
    const key = alertKey(chosen, features.from, d.slot_ms);
    const allowed =
      chosen.id === "my_call" ? limiter.allow(d.slot_ms, key, deps.now(), MY_CALL_MAX, MY_CALL_WINDOW_MS) : limiter.allow(d.slot_ms, key, deps.now());
    if (allowed) void raiseAlert(s.settings.alerts, chosen.id, vars);
  }

  return { onDecodeAlert, raiseAlert };
}
