import { describe, expect, it } from "vitest";
import { udpInputWarnings } from "./udpInputWarnings";

const DEFAULT = "127.0.0.1:2237";

describe("the UDP input's address warnings", () => {
  it.each([
    ["127.0.0.1:2237", true, 2237, ["hear itself"]],
    ["127.0.0.1:2238", true, 2237, []],
    ["", true, 2237, ["hear itself"]],
    ["127.0.0.1:2237", false, 2237, []],
    ["0.0.0.0:2238", false, 2237, ["other computers"]],
    ["192.168.1.5:2238", false, 2237, ["other computers"]],
    ["224.0.0.1:2238", false, 2237, []],
    ["[::1]:2238", false, 2237, []],
  ])("%j with the output %s on %s", (udp_address, udp, udp_port, expected) => {
    const warnings = udpInputWarnings({ source: "udp", udp_address }, { udp, udp_port }, DEFAULT);
    expect(warnings.length).toBe(expected.length);
    expected.forEach((words, i) => expect(warnings[i]).toContain(words));
  });

  it("says nothing while the sound card is the source", () => {
    expect(udpInputWarnings({ source: "audio", udp_address: "0.0.0.0:2237" }, { udp: true, udp_port: 2237 }, DEFAULT)).toEqual([]);
  });
});
