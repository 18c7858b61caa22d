import { describe, expect, it } from "vitest";
import { freshState } from "../../app/testPage";
import { decoderFocusHz, udpStatusInfo } from "./feeds";
import { fresh } from "./seqSteps";

const base = () => {
  const s = freshState();
  s.settings.rx_freq = 900;
  s.settings.tx_freq = 1600.4;
  return s;
};

describe("feeds", () => {
  it("tells the UDP listeners the station worked, the report sent, what goes out and both offsets", () => {
    const s = { ...base(), armed: true, qso: fresh({ phase: "report_sent", role: "cq" as const, dx: "k1abc", sent: -7, tx: "K1ABC W9XYZ -07" }) };
    s.heard = { k1abc: { call: "k1abc", grid: "FN42", snr: -7, freq: 900, slot_ms: 0, count: 1, cq: false } };
    expect(udpStatusInfo(s)).toEqual({ dx_call: "K1ABC", dx_grid: "", report: "-7", tx_enabled: true, transmitting: false, tx_message: "K1ABC W9XYZ -07", df: 1600, rx_df: 900 });
    expect(udpStatusInfo({ ...s, tx: { state: "tx", message: "K1ABC W9XYZ EN37" } }).tx_message).toBe("K1ABC W9XYZ EN37");
  });

  it.each([
    ["answering: the Tx frequency", { armed: true, qso: fresh({ phase: "report_sent", role: "cq" }) }, 1600],
    ["calling: the Rx frequency", { armed: true, qso: fresh({ phase: "calling", role: "hunt" }) }, 900],
    ["not armed", { armed: false, qso: fresh({ phase: "calling", role: "hunt" }) }, 0],
    ["a finished contact", { armed: true, qso: fresh({ phase: "done", role: "cq" }) }, 0],
  ] as const)("focuses the decoder %s", (_name, change, hz) => expect(decoderFocusHz({ ...base(), ...change })).toBe(hz));
});
