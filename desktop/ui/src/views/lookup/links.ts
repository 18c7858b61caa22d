// The web pages the call search opens, and the name the QRZ service goes by on screen. Calls go
// into the addresses URL-encoded; the shell opens only the hosts it allows.

export const QRZ_NAME = "QRZ.com";

const QRZ_WEB = "https://www.qrz.com";
const HAMQTH_WEB = "https://www.hamqth.com";
const CLUBLOG_WEB = "https://clublog.org";
const PSK_WEB = "https://pskreporter.info";

const enc = encodeURIComponent;

export const qrzPage = (call: string) => `${QRZ_WEB}/db/${enc(call)}`;
export const hamqthPage = (call: string) => `${HAMQTH_WEB}/${enc(call)}`;
export const clublogPage = (call: string) => `${CLUBLOG_WEB}/logsearch/${enc(call)}`;
export const pskMapPage = (call: string) => `${PSK_WEB}/pskmap.html?callsign=${enc(call)}`;
