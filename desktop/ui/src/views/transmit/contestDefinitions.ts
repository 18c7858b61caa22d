// The contests' own facts that the band plan and the sequencer read: label, CQ tag, whether the
// contest uses the ordinary messages, its bands, modes and dial tables. The contest engine's rules
// (exchanges, serials, scoring) live with the contest log.

import type { ContestBandPlan } from "./bandPlan";

export interface ContestDefinition extends ContestBandPlan {
  cqTag: string;
  /** Uses the ordinary QSO messages rather than its own exchange. */
  standard: boolean;
}

export const CONTEST_DEFINITIONS: Readonly<Record<string, ContestDefinition>> = {
  na_vhf: { label: "NA VHF Contest", blurb: "Standard messages with a 4-character grid.", cqTag: "TEST", standard: false },
  eu_vhf: {
    label: "EU VHF Contest",
    blurb: "Report + serial number + 6-character locator, with hashed callsigns.",
    cqTag: "TEST",
    standard: false,
  },
  field_day: { label: "ARRL Field Day", blurb: "Transmitter count and class, then your ARRL/RAC section.", cqTag: "FD", standard: false },
  rtty_ru: {
    label: "ARRL RTTY Roundup",
    blurb: "Report plus state/province, or a serial number if you are outside US/Canada.",
    cqTag: "RU",
    standard: false,
    bands: ["80m", "40m", "20m", "15m", "10m"],
    freqs: { "80m:ft8": 3590, "40m:ft8": 7080, "20m:ft8": 14130, "15m:ft8": 21130, "10m:ft8": 28160 },
    freqNote:
      "FT8 only, from the WSJT guide for the Roundup (2019; the ARRL does not publish dial frequencies): FT8 is suggested at 3590-3600, 7080-7100, 14130-14150, 21130-21150 and 28160-28200 kHz. The bottom of each range is set here; the guide suggests a dial on a multiple of 2 kHz. FT4 is not filled in, so it uses your Standard values. Check the current rules.",
  },
  ww_digi: {
    label: "WW Digi Contest",
    blurb: "Standard messages with a 4-character grid.",
    cqTag: "WW",
    standard: false,
    bands: ["160m", "80m", "40m", "20m", "15m", "10m"],
    freqs: {
      "160m:ft8": 1844, "80m:ft8": 3590, "40m:ft8": 7090, "20m:ft8": 14090, "15m:ft8": 21090, "10m:ft8": 28090,
      "160m:ft4": 1840, "80m:ft4": 3580, "40m:ft4": 7080, "20m:ft4": 14083, "15m:ft4": 21080, "10m:ft4": 28080,
    },
    freqNote:
      "From the 2024 World Wide Digi DX Contest rules: 160, 80, 40, 20, 15 and 10 m only. FT8 sub-bands start at 1844, 3590, 7090, 14090, 21090 and 28090 kHz; FT4 at 1840, 3580, 7080, 14080 (14083 suggested, used here), 21080 and 28080 kHz. Set the dial at the bottom of the sub-band and move up in 3 kHz steps if it is busy. Japan has its own 80 and 40 m frequencies in the rules. Check the current year's rules, they can change.",
  },
  darc_ft4: {
    label: "DARC FT4 Contest",
    blurb: "Normal FT4 messages. Logs the signal report and 4-character locator, once per station per band, multiplier = new prefix per band.",
    cqTag: "DARC",
    standard: true,
    bands: ["80m", "40m"],
    modes: ["FT4"],
    freqs: { "80m:ft4": 3576, "40m:ft4": 7047.5 },
    alts: { "80m:ft4": [3576, 3579, 3582] },
    freqNote:
      "From the DARC rules: 80 m on 3576, 3579 or 3582 kHz (3576 is set here; type 3579 or 3582 to use those), 40 m on 7047.5 kHz, USB. Runs 19:00 to 20:29 UTC on the second Tuesday of February, May, August and November.",
  },
};

export const CONTEST_IDS = Object.keys(CONTEST_DEFINITIONS);
