import { describe, expect, it } from "vitest";
import { udpAfterState } from "./udpRecord";

describe("the UDP input's record", () => {
  const known = { listening: true, address: "127.0.0.1:2237", client: "JTDX", message: "JTDX connected", status: { client: "JTDX" } };
  it.each([
    ["an empty address keeps the one shown", { listening: true, address: "", client: "WSJT-X", message: "WSJT-X connected" }, { address: "127.0.0.1:2237", client: "WSJT-X" }],
    ["a null client keeps the one known while listening", { listening: true, address: "", client: null, message: "JTDX closed" }, { client: "JTDX", status: { client: "JTDX" } }],
    ["stopping forgets the client and the status", { listening: false, address: "", client: null, message: "Stopped" }, { listening: false, client: null, status: null, address: "127.0.0.1:2237" }],
  ])("%s", (_, event, expected) => {
    expect(udpAfterState(known, event)).toMatchObject(expected);
  });
});
