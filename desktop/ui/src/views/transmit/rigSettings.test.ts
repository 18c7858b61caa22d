import { describe, expect, it } from "vitest";
import { normalizeSettings } from "../../app/settings";
import { catConfig, chooseKind, NO_RIG, radioSummary, shouldReassertDataMode, type DataModeCheck } from "./rigSettings";

const radio = () => normalizeSettings({}).radio;

describe("rig settings", () => {
  it("sends all fourteen keys of the configuration with the settings' values", () => {
    const r = { ...radio(), connection: "icom" as const, serial_port: "/dev/ttyUSB0", baud: 19200, civ_address: "A4" };
    expect(catConfig(r)).toEqual({
      kind: "icom", rigctld_host: "127.0.0.1", rigctld_port: 4532, omnirig_rig: 1, poll_s: 0.3, flex_host: "", flex_slice: 0,
      flex_dax: true, flrig_host: "127.0.0.1", flrig_port: 12345, serial_port: "/dev/ttyUSB0", baud: 19200, civ_address: "A4", serial_ptt: "cat",
    });
  });

  it("a FlexRadio stops following the rig; a new serial kind takes its speed, the same one keeps the operator's", () => {
    const r = radio();
    chooseKind(r, "flex");
    expect(r.follow_rig).toBe(false);
    chooseKind(r, "yaesu");
    r.baud = 4800;
    chooseKind(r, "yaesu");
    expect(r.baud).toBe(4800);
    chooseKind(r, "icom");
    expect([r.connection, r.baud]).toEqual(["icom", 19200]);
  });

  it.each([
    [2, 0.3],
    [0.05, 0.15],
    [45, 30],
    [1.5, 1.5],
    [0.5, 0.5],
  ])("a stored poll interval of %s s is read as %s s", (stored, read) => {
    expect(normalizeSettings({ radio: { poll_s: stored } }).radio.poll_s).toBe(read);
  });

  it("writes the radio log's settings lines", () => {
    const text = radioSummary("health", radio(), { name: "20m", dial_khz: 14074 }, "FT8");
    expect(text.split("\n").slice(1)).toEqual([
      "",
      "connection=none flex_host= flex_slice=0 flex_dax=true omnirig_rig=1 rigctld=127.0.0.1:4532 flrig=127.0.0.1:12345 serial_port= baud=38400 civ=94 ptt=cat serial_ptt=cat set_data_mode=true follow_rig=true poll_s=0.3 tx_delay_ms=200 tx_level=70",
      "band shown=20m 14074 kHz  mode=FT8",
    ]);
  });
});

describe("the data-mode rule", () => {
  const base: DataModeCheck = {
    rig: { ...NO_RIG, connected: true, online: true, mode: "USB", freq_hz: 14_074_000 },
    setDataMode: true,
    udpSource: false,
    receiving: true,
    txState: null,
    nowMs: 100_000,
    lastBandChangeMs: 0,
    lastReassertMs: 0,
  };
  it.each<[string, Partial<DataModeCheck>, boolean]>([
    ["USB while receiving", {}, true],
    ["DATA-U", { rig: { ...base.rig, mode: "DATA-U" } }, false],
    ["PKTUSB", { rig: { ...base.rig, mode: "pktusb" } }, false],
    ["transmitting", { txState: "tx" }, false],
    ["within 4 s of a band change", { lastBandChangeMs: 97_000 }, false],
    ["within 30 s of the last time", { lastReassertMs: 80_000 }, false],
    ["30 s after the last time", { lastReassertMs: 70_000 }, true],
    ["switched off", { setDataMode: false }, false],
    ["with the UDP source", { udpSource: true }, false],
    ["while not receiving", { receiving: false }, false],
    ["an empty mode", { rig: { ...base.rig, mode: "" } }, false],
  ])("%s: %s", (_name, change, yes) => expect(shouldReassertDataMode({ ...base, ...change })).toBe(yes));
});
