// The decoder options sent with start_rx and set_decoder_opts, built anew from the settings
// document for every call: the engine never reads the settings itself.

import type { Settings } from "../../app/joined";
import type { DecoderOpts } from "./receiveCommands";

export type CpuMode = "light" | "balanced" | "full";

/** What the browser reports, or 4 when it does not. */
export function hardwareThreads(): number {
  const n = typeof navigator !== "undefined" ? navigator.hardwareConcurrency : undefined;
  return typeof n === "number" && n > 0 ? n : 4;
}

/** The CPU mode in effect: low-power mode always runs light; "auto" follows the machine's size. */
export function cpuMode(doc: Settings, hardware: number): CpuMode {
  if (doc.display.low_power) return "light";
  const mode = doc.decoder.cpu_mode;
  if (mode === "light" || mode === "balanced" || mode === "full") return mode;
  if (hardware <= 8) return "light";
  return hardware <= 16 ? "balanced" : "full";
}

/** Worker threads for the decoder; 0 lets the engine use every processor. */
export function decoderThreads(doc: Settings, hardware: number): number {
  if (doc.decoder.threads > 0) return doc.decoder.threads;
  switch (cpuMode(doc, hardware)) {
    case "light":
      return 1;
    case "balanced":
      return Math.max(1, Math.min(2, Math.floor(hardware / 4)));
    case "full":
      return 0;
  }
}

/**
 * The decoder threads in use as the status line and Settings both show them: the count sent to
 * the engine, or, when every processor is used, "auto" with the back end's processor count.
 */
export function threadsInUse(doc: Settings, hardware: number, processors: number | undefined): string {
  const threads = decoderThreads(doc, hardware);
  return threads > 0 ? `${threads} thread${threads === 1 ? "" : "s"}` : `auto (${processors ?? "?"}) threads`;
}

/** All 36 options, so that nothing falls back to the engine's own defaults unseen. */
export function buildDecoderOpts(doc: Settings, hardware = hardwareThreads()): Required<DecoderOpts> {
  const d = doc.decoder;
  const r = doc.reporting;
  let f_min = d.f_min;
  let f_max = d.f_max;
  if (d.rx_only_window) {
    // The signal occupies 50 Hz above its base frequency, so the window reaches that much further up.
    f_min = Math.max(f_min, doc.rx_freq - d.rx_window_hz);
    f_max = Math.min(f_max, doc.rx_freq + d.rx_window_hz + 50);
  }
  return {
    f_min,
    f_max,
    passes: d.passes,
    subtract: d.subtract,
    align_tries: d.align_tries,
    osd_order: d.osd_order,
    osd_candidates: d.osd_candidates,
    ap: d.ap,
    ap_calls: d.ap_calls,
    ap_pairs: d.ap_pairs,
    ap_top: d.ap_top,
    ap_candidates: d.ap_candidates,
    min_tone_matches: d.min_tone_matches,
    coherent: d.coherent,
    align_full: d.align_full,
    threads: decoderThreads(doc, hardware),
    my_call: doc.station.call.trim().toUpperCase(),
    contest_types: doc.contest.type !== "none",
    decode_at_s: d.decode_at_s,
    ft4: doc.mode === "FT4",
    dial_khz: doc.band.dial_khz,
    save_wavs: doc.audio.save_wavs,
    wav_dir: doc.audio.wav_dir,
    log_all_txt: r.log_all_txt,
    log_dir: r.log_dir,
    udp: r.udp,
    udp_host: r.udp_host,
    udp_port: r.udp_port,
    udp_id: r.udp_id,
    udp2: r.udp2,
    udp2_host: r.udp2_host,
    udp2_port: r.udp2_port,
    hrd: r.hrd,
    hrd_host: r.hrd_host,
    hrd_port: r.hrd_port,
    grid: doc.station.grid.trim().toUpperCase(),
  };
}
