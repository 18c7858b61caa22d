// Which transmissions are the phone's: those of the contact a phone's Call started. The transmit
// planner asks here, so this module leans on nothing of the phone link's.

/** A transmission of the contact a phone's Call started. */
export function fromPhone(s: { phoneCall: string | null; qso: { dx: string | null } }): boolean {
  return s.phoneCall !== null && s.qso.dx === s.phoneCall;
}
