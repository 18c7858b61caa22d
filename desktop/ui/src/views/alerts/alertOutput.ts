// Which output the alerts use, and whether it may be the one the radio transmits on: the back
// end holds an alert back while a transmission plays on an output that may be its own (the
// same device, or either one reached through the sound server), so that it never goes on air.

/** A sound card itself (PortAudio's ALSA names end in "(hw:card,device)"), not a route through the sound server. */
function isHardwareDevice(name: string): boolean {
  return name.includes("(hw:");
}

/** The back end's rule: only two different sound cards are surely apart. "" is the system default. */
export function mayShareOutput(alertDevice: string, txDevice: string): boolean {
  const a = alertDevice.trim();
  const b = txDevice.trim();
  return a === b || !isHardwareDevice(a) || !isHardwareDevice(b);
}

function named(device: string): string {
  return device.trim() === "" ? "the system default output" : `"${device.trim()}"`;
}

/** The alerts page's line on the alert output next to the transmit output (Settings > Audio). */
export function alertOutputNote(alertDevice: string, txDevice: string): string {
  const uses = `Alerts play on ${named(alertDevice)}; the radio transmits on ${named(txDevice)}.`;
  if (!mayShareOutput(alertDevice, txDevice)) return `${uses} These are different sound cards, so alerts sound at once, even while transmitting.`;
  return `${uses} That may be the same sound card, so an alert due while transmitting waits until the transmission has ended; choose a different sound card here to hear alerts at once.`;
}
