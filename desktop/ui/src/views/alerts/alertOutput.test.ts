import { describe, expect, it } from "vitest";
import { alertOutputNote, mayShareOutput } from "./alertOutput";

describe("alert output beside the transmit output", () => {
  it.each([
    ["", "", true],
    ["pulse", "default", true],
    ["HDA Intel PCH: ALC892 Analog (hw:0,0)", "", true],
    ["USB Audio CODEC: - (hw:1,0)", " USB Audio CODEC: - (hw:1,0) ", true],
    ["HDA Intel PCH: ALC892 Analog (hw:0,0)", "USB Audio CODEC: - (hw:1,0)", false],
  ])("%j and %j may share: %s", (alert, tx, shared) => {
    expect(mayShareOutput(alert, tx)).toBe(shared);
  });

  it("names both outputs and says whether alerts wait", () => {
    expect(alertOutputNote("", "")).toBe(
      "Alerts play on the system default output; the radio transmits on the system default output. That may be the same sound card, so an alert due while transmitting waits until the transmission has ended; choose a different sound card here to hear alerts at once.",
    );
    expect(alertOutputNote("HDA Intel PCH: ALC892 Analog (hw:0,0)", "USB Audio CODEC: - (hw:1,0)")).toBe(
      'Alerts play on "HDA Intel PCH: ALC892 Analog (hw:0,0)"; the radio transmits on "USB Audio CODEC: - (hw:1,0)". These are different sound cards, so alerts sound at once, even while transmitting.',
    );
  });
});
