import { describe, expect, it } from "vitest";
import { normalizeSettings } from "../../app/settings";
import { buildDecoderOpts, threadsInUse } from "./decoderOpts";

const doc = (loaded: unknown) => normalizeSettings(loaded);

describe("decoder options", () => {
  it("sends all 36 keys of the record", () => {
    expect(Object.keys(buildDecoderOpts(doc({}), 8))).toHaveLength(36);
  });

  it.each([
    ["the window off keeps the range", { decoder: { f_min: 100, f_max: 3000 }, rx_freq: 1500 }, 100, 3000],
    ["the window reaches 50 Hz further up", { decoder: { f_min: 100, f_max: 3000, rx_only_window: true, rx_window_hz: 100 }, rx_freq: 1500 }, 1400, 1650],
    ["the window stays within the range", { decoder: { f_min: 200, f_max: 1000, rx_only_window: true, rx_window_hz: 300 }, rx_freq: 300 }, 200, 650],
  ])("receive window: %s", (_name, loaded, fMin, fMax) => {
    const opts = buildDecoderOpts(doc(loaded), 8);
    expect([opts.f_min, opts.f_max]).toEqual([fMin, fMax]);
  });

  it.each([
    // cpu mode, threads setting, low power, hardware threads, threads sent
    ["auto", 0, false, 8, 1],
    ["auto", 0, false, 12, 2],
    ["auto", 0, false, 16, 2],
    ["auto", 0, false, 32, 0],
    ["balanced", 0, false, 4, 1],
    ["balanced", 0, false, 6, 1],
    ["full", 0, false, 4, 0],
    ["full", 0, true, 32, 1],
    ["light", 0, false, 32, 1],
    ["full", 3, true, 32, 3],
  ])("CPU mode %s, threads %d, low power %s, %d hardware threads: %d", (cpu_mode, threads, low_power, hardware, sent) => {
    expect(buildDecoderOpts(doc({ decoder: { cpu_mode, threads }, display: { low_power } }), hardware).threads).toBe(sent);
  });

  it.each([
    // cpu mode, threads setting, hardware threads, back end's processors, shown
    ["auto", 0, 15, 15, "2 threads"],
    ["light", 0, 15, 15, "1 thread"],
    ["full", 0, 15, 15, "auto (15) threads"],
    ["full", 0, 15, undefined, "auto (?) threads"],
    ["full", 6, 15, 15, "6 threads"],
  ])("CPU mode %s, threads %d, %d hardware threads, %s processors: %s", (cpu_mode, threads, hardware, processors, shown) => {
    expect(threadsInUse(doc({ decoder: { cpu_mode, threads } }), hardware, processors)).toBe(shown);
  });

  it("takes the station, mode, dial, recording and forwarding from their groups", () => {
    const opts = buildDecoderOpts(
      doc({
        station: { call: " k1abc ", grid: "fn42ab " },
        contest: { type: "ww_digi" },
        mode: "FT4",
        band: { name: "40m", dial_khz: 7047.5 },
        audio: { save_wavs: true, wav_dir: "/w" },
        reporting: { udp: true, udp_port: 2240, udp2: true, udp2_host: " 10.0.0.2 ", log_all_txt: true, log_dir: "/l" },
      }),
      8,
    );
    expect(opts).toMatchObject({
      my_call: "K1ABC",
      grid: "FN42AB",
      contest_types: true,
      ft4: true,
      dial_khz: 7047.5,
      save_wavs: true,
      wav_dir: "/w",
      udp: true,
      udp_port: 2240,
      udp2: true,
      udp2_host: " 10.0.0.2 ",
      hrd_host: "127.0.0.1",
      hrd_port: 2333,
      log_all_txt: true,
      log_dir: "/l",
    });
  });

  it("copies the decoder's depth fields unchanged", () => {
    const opts = buildDecoderOpts(doc({}), 8);
    expect(opts).toMatchObject({ passes: 4, osd_order: 3, ap_calls: 200, align_full: 12, decode_at_s: 13.5, min_tone_matches: 35 });
  });
});
