import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../app/settings";
import type { AlertEventId, AlertSettings } from "../operate/settings";
import {
  alertKey,
  alertNotice,
  buildAlertReq,
  chooseDecodeAlert,
  fillAlertText,
  matchWanted,
  spellCall,
  type AlertVars,
  type DecodeFeatures,
} from "./alertChoice";

const NONE: DecodeFeatures = {
  from: "W9XYZ",
  to: "K1ABC",
  toMe: false,
  wanted: null,
  newMult: false,
  newCountries: [],
  fromCountry: "United States",
  cq: false,
  cqDx: false,
  fromWorked: false,
  band: "20m",
};

function alertsWith(off: AlertEventId[] = [], on: AlertEventId[] = []): AlertSettings {
  const alerts = structuredClone(defaultSettings().alerts);
  for (const id of off) alerts.events[id].on = false;
  for (const id of on) alerts.events[id].on = true;
  return alerts;
}

describe("the rules, first that holds", () => {
  const everything: Partial<DecodeFeatures> = { toMe: true, wanted: "W9XYZ", newMult: true, newCountries: ["Japan"], cq: true, cqDx: true };
  it.each<[string, Partial<DecodeFeatures>, AlertEventId[], AlertEventId[], string | null, AlertVars | null]>([
    ["a call to me beats every other rule", everything, [], ["cq_dx", "cq_new"], "my_call", { call: "W9XYZ", band: "20m" }],
    ["with my_call off a wanted station comes next", everything, ["my_call"], [], "wanted", { call: "W9XYZ", band: "20m" }],
    ["then a new multiplier", everything, ["my_call", "wanted"], [], "contest_mult", { call: "W9XYZ", band: "20m" }],
    ["then a new country, named by the station from there", { newCountries: ["Japan"], fromCountry: "Japan" }, [], [], "new_dxcc", { call: "W9XYZ", country: "Japan", band: "20m" }],
    ["a new country of the addressee names the addressee", { newCountries: ["Japan"] }, [], [], "new_dxcc", { call: "K1ABC", country: "Japan", band: "20m" }],
    ["CQ DX is off by default", { cq: true, cqDx: true }, [], [], null, null],
    ["CQ DX once switched on", { cq: true, cqDx: true }, [], ["cq_dx"], "cq_dx", { call: "W9XYZ", country: "United States", band: "20m" }],
    ["a CQ from a station not worked", { cq: true }, [], ["cq_new"], "cq_new", { call: "W9XYZ", country: "United States", band: "20m" }],
    ["a CQ from one worked raises nothing", { cq: true, fromWorked: true }, [], ["cq_new"], null, null],
    ["a plain exchange raises nothing", {}, [], ["cq_dx", "cq_new"], null, null],
  ])("%s", (_what, features, off, on, id, vars) => {
    const chosen = chooseDecodeAlert({ ...NONE, ...features }, alertsWith(off, on));
    expect(chosen?.id ?? null).toBe(id);
    if (vars) expect(chosen?.vars).toEqual(vars);
  });
});

describe("repeat keys", () => {
  it.each<[AlertEventId, AlertVars, string]>([
    ["contest_mult", { call: "W9XYZ" }, "mult:W9XYZ"],
    ["wanted", { call: "VK9XX" }, "wanted:VK9XX"],
    ["new_dxcc", { country: "Japan", call: "JA1AAA" }, "dxcc:Japan"],
    ["my_call", { call: "W9XYZ" }, "me:W9XYZ:1000"],
    ["cq_dx", { call: "W9XYZ" }, "cq_dx:W9XYZ"],
    ["cq_new", { call: "W9XYZ" }, "cq_new:W9XYZ"],
  ])("%s", (id, vars, key) => {
    expect(alertKey({ id, vars }, "W9XYZ", 1000)).toBe(key);
  });
});

describe("the wanted list", () => {
  it.each<[string[], (string | null)[], string | null]>([
    [["VK9*"], ["VK9XX"], "VK9XX"],
    [["VK9"], ["VK9XX"], null],
    [["VK9"], ["VK9"], "VK9"],
    [[" k1abc ", ""], ["w9xyz", "k1abc"], "K1ABC"],
    [["3Y0*", "K1ABC"], [null, "3y0j"], "3Y0J"],
    [["*"], ["ANY1"], "ANY1"],
    [[], ["K1ABC"], null],
  ])("%j against %j", (wanted, calls, match) => {
    expect(matchWanted(wanted, calls)).toBe(match);
  });
});

describe("spoken texts", () => {
  it.each<[string, AlertVars, string]>([
    ["{call} is calling you", { call: "3Y0J/P" }, "3 Y 0 J stroke P is calling you"],
    ["{call} is calling you", { call: "K1ABC/P" }, "K 1 A B C stroke P is calling you"],
    ["New D X C C. {country}", {}, "New D X C C."],
    ["CQ DX from {country} on {band}", { country: "Japan", band: "20m" }, "CQ DX from Japan on 20m"],
    ["  {call}   at {snr} dB ", { call: "W9XYZ", snr: -12 }, "W 9 X Y Z at -12 dB"],
    ["{call}{call}", {}, ""],
  ])("%s with %j", (text, vars, spoken) => {
    expect(fillAlertText(text, vars)).toBe(spoken);
  });
  it("spells only capitals and digits", () => {
    expect(spellCall("ab1")).toBe("ab1");
  });
});

describe("notices", () => {
  it.each<[AlertEventId, AlertVars, { title: string; body: string } | null]>([
    ["my_call", { call: "W9XYZ", band: "20m", snr: -12 }, { title: "Someone is calling you", body: "W9XYZ on 20m (-12 dB)" }],
    ["my_call", {}, { title: "Someone is calling you", body: "A station" }],
    ["wanted", { call: "VK9XX", country: "Norfolk Island", band: "20m" }, { title: "Wanted station heard", body: "VK9XX · Norfolk Island · 20m" }],
    ["wanted", { call: "VK9XX" }, { title: "Wanted station heard", body: "VK9XX" }],
    ["new_dxcc", { country: "Japan", call: "JA1AAA", band: "40m" }, { title: "New DXCC", body: "Japan · JA1AAA · 40m" }],
    ["cq_dx", { band: "20m" }, { title: "CQ DX", body: "A station · 20m" }],
    ["contest_mult", { call: "W9XYZ", band: "20m" }, { title: "New multiplier", body: "W9XYZ · 20m" }],
    ["qso_logged", { call: "W9XYZ", country: "United States", band: "20m" }, { title: "QSO logged", body: "W9XYZ · United States · 20m" }],
    ["confirmed", { band: "20m" }, { title: "New confirmation", body: "QRZ, LoTW or eQSL has confirmed more of your contacts." }],
    ["cq_new", { call: "W9XYZ" }, null],
  ])("%s %j", (id, vars, notice) => {
    expect(alertNotice(id, vars)).toEqual(notice);
  });
});

describe("the request to the back end", () => {
  it("takes the event's sound and output, the alerts' volume, speed and voice", () => {
    const alerts = alertsWith();
    alerts.device = "Speakers";
    alerts.voice = "English (America)";
    alerts.speech_rate = -3;
    alerts.volume = 80;
    expect(buildAlertReq(alerts, "new_dxcc", { country: "Japan" })).toEqual({
      device: "Speakers",
      sound: "fanfare",
      file: null,
      speak: "New D X C C. Japan",
      volume: 80,
      rate: -3,
      voice: "English (America)",
    });
    alerts.events.my_call.device = "Headset";
    alerts.events.my_call.sound = "file";
    alerts.events.my_call.file = "/sounds/me.wav";
    expect(buildAlertReq(alerts, "my_call", { call: "W9XYZ" })).toMatchObject({ device: "Headset", sound: "file", file: "/sounds/me.wav", speak: null });
    alerts.events.my_call.sound = "chime";
    alerts.device = "";
    alerts.voice = "";
    alerts.events.my_call.device = "";
    expect(buildAlertReq(alerts, "my_call", {})).toMatchObject({ device: null, file: null, voice: null });
  });
});
