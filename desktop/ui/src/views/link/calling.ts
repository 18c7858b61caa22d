// Where WYR-Link stations meet: one proposed calling frequency per band (USB dial).

export interface CallingFrequency {
  band: string;
  khz: number;
}

export const CALLING_FREQUENCIES: readonly CallingFrequency[] = [
  { band: "80m", khz: 3592 },
  { band: "40m", khz: 7044 },
  { band: "20m", khz: 14109 },
  { band: "17m", khz: 18105 },
  { band: "15m", khz: 21113 },
  { band: "10m", khz: 28115 },
];

export const mhz = (khz: number) => (khz / 1000).toFixed(3);

/** The calling frequency the dial is on, or null. The dial is kept in kHz, possibly with a fraction. */
export function callingOnDial(dialKhz: number): CallingFrequency | null {
  return CALLING_FREQUENCIES.find((c) => Math.abs(c.khz - dialKhz) < 0.0005) ?? null;
}

/** The line under the band buttons. */
export function bandNote(dialKhz: number, setDataMode: boolean): string {
  const on = callingOnDial(dialKhz);
  const where = on ? `Calling frequency on ${on.band}: ${mhz(on.khz)} MHz, USB dial.` : "Pick a band to tune the radio to its WYR-Link calling frequency.";
  const mode = setDataMode
    ? " The radio goes to DATA-U."
    : " The radio goes to DATA-U only if Set data mode is on in Settings, Radio; otherwise set DATA-U yourself.";
  return where + mode;
}

/** All six, in one line. */
export const CALLING_LIST = `${CALLING_FREQUENCIES.map((c) => `${c.band} ${mhz(c.khz)}`).join(" · ")} MHz`;
