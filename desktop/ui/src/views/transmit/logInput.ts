// A contact to be logged, as the sequencer, the Log button and other programs hand it over.

export interface LogInput {
  call: string;
  grid: string;
  rstSent: string;
  rstRcvd: string;
  timeMs: number;
  comment?: string;
}

export interface LogOptions {
  /** The contact's dial in Hz when it is not the current one (a contact another program logged). */
  dialHz?: number;
  mode?: string;
  fromUdp?: boolean;
}

/** A contact in a contest log. */
export interface ContestLogEntry {
  timeMs: number;
  call: string;
  rcvdExch: string;
  sentExch?: string;
  grid?: string;
}
