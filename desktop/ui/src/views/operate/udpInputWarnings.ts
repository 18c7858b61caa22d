// The warnings the UDP input's settings give about the address it listens on.

const HEARS_ITSELF = "This is also the port decodes are sent out on (Logging & UDP out). Change one of them, or the program will hear itself.";
const NOT_LOOPBACK =
  "This address can be reached from other computers: anyone who reaches it can send decodes and contacts that this program shows and logs. Use 127.0.0.1 unless the other program runs elsewhere.";

/** Whether the listen address takes datagrams from this computer only (127.x.x.x or [::1]). */
function isLoopback(address: string): boolean {
  const host = address.trim().replace(/:\d+$/, "");
  return /^127\.\d+\.\d+\.\d+$/.test(host) || host === "[::1]";
}

export function udpInputWarnings(
  input: { source: string; udp_address: string },
  reporting: { udp: boolean; udp_port: number },
  defaultAddress: string,
): string[] {
  if (input.source !== "udp") return [];
  const address = input.udp_address.trim() || defaultAddress;
  const port = Number(address.slice(address.lastIndexOf(":") + 1));
  const warnings: string[] = [];
  if (reporting.udp && port === reporting.udp_port) warnings.push(HEARS_ITSELF);
  // A multicast group is joined on purpose to share a feed; the warning is for the rest.
  const multicast = /^(22[4-9]|23\d)\./.test(address);
  if (!isLoopback(address) && !multicast) warnings.push(NOT_LOOPBACK);
  return warnings;
}
