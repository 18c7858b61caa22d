import { describe, expect, it, vi } from "vitest";
import { createStore } from "../../app/store";
import { freshState } from "../../app/testPage";
import type { AlertReq, DecodeRecord } from "../operate/receiveCommands";
import type { AlertEventId } from "../operate/settings";
import { createAlerts } from "./alerts";

const NOW = 1_700_000_000_000;

function page(change: (s: ReturnType<typeof freshState>) => void = () => {}, play: (req: AlertReq, wait: boolean) => Promise<unknown> = () => Promise.resolve(null)) {
  const state = freshState();
  state.settings.station.call = "K1ABC";
  change(state);
  const store = createStore(state);
  let now = NOW;
  const notify = vi.fn();
  const playAlert = vi.fn(play);
  const speak = vi.fn();
  const audio = {
    speechSynthesis: { speak, getVoices: () => [] } as unknown as SpeechSynthesis,
    SpeechSynthesisUtterance: class {
      volume = 1;
      rate = 1;
      constructor(public text: string) {}
    } as unknown as typeof SpeechSynthesisUtterance,
  };
  const alerts = createAlerts({ store, notify, playAlert, now: () => now, audio });
  return { store, alerts, notify, playAlert, speak, advance: (ms: number) => (now += ms), now: () => now };
}

function decode(message: string, slotMs = NOW - 14_000, snr = -12): DecodeRecord {
  return { slot: "", slot_ms: slotMs, snr, dt: 0.1, freq: 1500, message, ap: null, method: "bp", matches: 70, sync: 10 };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("alerts from decodes", () => {
  it("a call to me plays its chime without waiting and shows who calls", () => {
    const p = page();
    p.alerts.onDecodeAlert(decode("K1ABC W9XYZ FN42"));
    expect(p.playAlert).toHaveBeenCalledWith(
      { device: null, sound: "chime", file: null, speak: null, volume: 60, rate: 0, voice: null },
      false,
    );
    expect(p.notify).toHaveBeenCalledWith("Someone is calling you", "W9XYZ on 20m (-12 dB)");
  });

  it.each<[string, number, number]>([
    ["61 s after its slot began", NOW - 61_000, 0],
    ["59 s after", NOW - 59_000, 1],
    ["a slot 61 s ahead of the clock", NOW + 61_000, 0],
  ])("a decode %s raises %i alerts", (_what, slotMs, plays) => {
    const p = page();
    p.alerts.onDecodeAlert(decode("K1ABC W9XYZ FN42", slotMs));
    expect(p.playAlert).toHaveBeenCalledTimes(plays);
  });

  it("follows the back end's clock, not the page's", () => {
    const p = page((s) => void (s.clockOffset = -120_000));
    p.alerts.onDecodeAlert(decode("K1ABC W9XYZ FN42", NOW - 120_000));
    expect(p.playAlert).toHaveBeenCalledTimes(1);
  });

  it("with the master switch off a decode raises nothing, not even a notice", () => {
    const p = page((s) => void (s.settings.alerts.sound = false));
    p.alerts.onDecodeAlert(decode("K1ABC W9XYZ FN42"));
    expect(p.playAlert).not.toHaveBeenCalled();
    expect(p.notify).not.toHaveBeenCalled();
  });

  it("three stations calling me in a slot alert, a fourth does not; the same caller twice alerts once", () => {
    const p = page();
    for (const from of ["W9XYZ", "W9XYZ", "K2AAA", "N3BBB", "W4CCC"]) p.alerts.onDecodeAlert(decode(`K1ABC ${from} -10`));
    expect(p.playAlert).toHaveBeenCalledTimes(3);
  });

  it("a hundred new callers in one second of one slot sound three times", () => {
    const p = page((s) => void (s.settings.alerts.events.cq_new.on = true));
    for (let i = 0; i < 100; i++) {
      p.alerts.onDecodeAlert(decode(i % 2 ? `K1ABC W${i}XYZ -10` : `CQ K${i}AAA FN42`));
      p.advance(10);
    }
    // A CQ and a caller fill the slot's two; only a caller of mine still gets the third.
    expect(p.playAlert.mock.calls.map(([req]) => req.sound)).toEqual(["blip", "chime", "chime"]);
  });

  it("a wanted station alerts again only after 15 minutes", () => {
    const p = page((s) => void (s.settings.alerts.wanted = ["VK9*"]));
    const heard = () => p.alerts.onDecodeAlert(decode("CQ VK9XX RG30", p.now() - 5000));
    heard();
    p.advance(10 * 60_000);
    heard();
    p.advance(6 * 60_000);
    heard();
    expect(p.playAlert).toHaveBeenCalledTimes(2);
    expect(p.notify).toHaveBeenLastCalledWith("Wanted station heard", "VK9XX · 20m");
  });

  it("the wanted rule looks at the addressee too, unless that is me", () => {
    const p = page((s) => {
      s.settings.alerts.wanted = ["VK9XX", "K1ABC"];
      s.settings.alerts.events.my_call.on = false;
    });
    p.alerts.onDecodeAlert(decode("VK9XX W9XYZ -10"));
    p.alerts.onDecodeAlert(decode("K1ABC W9XYZ -10"));
    expect(p.notify.mock.calls).toEqual([["Wanted station heard", "VK9XX · 20m"]]);
  });

  it("a CQ DX alerts once switched on; a CQ from a station worked does not", () => {
    const p = page((s) => {
      s.settings.alerts.events.cq_dx.on = true;
      s.settings.alerts.events.cq_new.on = true;
      // Japan is not worked: the new-DXCC alert would come first.
      s.settings.alerts.events.new_dxcc.on = false;
      s.worked = { W9XYZ: 1 };
    });
    p.alerts.onDecodeAlert(decode("CQ DX JA1AAA PM95"));
    p.alerts.onDecodeAlert(decode("CQ W9XYZ EN52"));
    expect(p.playAlert.mock.calls.map(([req]) => req.sound)).toEqual(["ding"]);
    expect(p.notify).toHaveBeenCalledWith("CQ DX", "JA1AAA · Japan · 20m");
  });
});

describe("raising one alert", () => {
  const raise = (p: ReturnType<typeof page>, id: AlertEventId, test = false) =>
    p.alerts.raiseAlert(p.store.get().settings.alerts, id, { call: "K1ABC", country: "United States", band: "20m", snr: -12 }, test);

  it("an event without sound or speech shows only its notice", async () => {
    const p = page((s) => void (s.settings.alerts.events.wanted.sound = "none"));
    await raise(p, "wanted");
    expect(p.notify).toHaveBeenCalledWith("Wanted station heard", "K1ABC · United States · 20m");
    expect(p.playAlert).not.toHaveBeenCalled();
  });

  it("a CQ from a new station never shows a notice", async () => {
    const p = page((s) => void (s.settings.alerts.events.cq_new.on = true));
    await raise(p, "cq_new");
    expect(p.notify).not.toHaveBeenCalled();
    expect(p.playAlert).toHaveBeenCalledTimes(1);
  });

  it.each<AlertEventId>(["confirmed", "qso_logged"])("%s shows its notice with the sounds off, and plays nothing", async (id) => {
    const p = page((s) => void (s.settings.alerts.sound = false));
    await raise(p, id);
    expect(p.notify).toHaveBeenCalledTimes(1);
    expect(p.playAlert).not.toHaveBeenCalled();
  });

  it("without notifications only the Test shows one, marked as a test", async () => {
    const p = page((s) => {
      s.settings.alerts.desktop_notify = false;
      s.settings.alerts.events.cq_dx.on = false;
    });
    await raise(p, "cq_dx");
    expect(p.notify).not.toHaveBeenCalled();
    expect(p.playAlert).not.toHaveBeenCalled();
    await raise(p, "cq_dx", true);
    expect(p.notify).toHaveBeenCalledWith("CQ DX (test)", "K1ABC · United States · 20m");
    expect(p.playAlert).toHaveBeenCalledWith(expect.objectContaining({ sound: "ding" }), true);
  });

  it("when the back end cannot speak, the page says it itself; a Test passes the failure on", async () => {
    const failing = () => Promise.reject(new Error("could not start espeak-ng: No such file or directory"));
    const p = page((s) => void (s.settings.alerts.volume = 25), failing);
    await raise(p, "new_dxcc");
    await flush();
    expect(p.speak).toHaveBeenCalledTimes(1);
    const spoken = p.speak.mock.calls[0][0] as { text: string; volume: number };
    expect(spoken.text).toBe("New D X C C. United States");
    expect(spoken.volume).toBeCloseTo(0.125);
    await expect(raise(p, "new_dxcc", true)).rejects.toThrow("could not start espeak-ng");
    expect(p.speak).toHaveBeenCalledTimes(2);
    // Without anything to say a failure is only swallowed.
    await raise(p, "my_call");
    expect(p.speak).toHaveBeenCalledTimes(2);
  });
});
