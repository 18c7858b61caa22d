import { describeArguments } from "../../app/testPage";

const opts = { f_min: 100, f_max: 3000 };
const tx = { message: "CQ G4XYZ IO91", freq_hz: 1500, level: 70, output: "", ptt: "vox", ptt_delay_ms: 200, parity: 0, ft4: false };

describeArguments([
  ["reply to a peer", (c) => c.udpInReply("G4XYZ K1ABC FN42", 1200, -7, 0.3, 43_215_000, false), "udp_in_reply",
    { message: "G4XYZ K1ABC FN42", df: 1200, snr: -7, dt: 0.3, msSinceMidnight: 43_215_000, ft4: false }],
  ["records as given", (c) => c.startRx({ kind: "live", device: null, channel: "left" }, opts), "start_rx",
    { source: { kind: "live", device: null, channel: "left" }, opts }],
  ["transmit request", (c) => c.txStart(tx), "tx_start", { req: tx }],
  ["alert without waiting", (c) => c.playAlert({ sound: "ding", volume: 60 }), "play_alert",
    { req: { sound: "ding", volume: 60 }, wait: null }],
  ["UDP input", (c) => c.startUdpIn("127.0.0.1:2237"), "udp_in_start", { address: "127.0.0.1:2237" }],
  ["audio devices", (c) => c.listAudio(), "list_audio_devices", {}],
]);
