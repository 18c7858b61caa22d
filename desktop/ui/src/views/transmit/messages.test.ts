import { describe, expect, it } from "vitest";
import { parseMessage } from "../operate/parseMessage";
import { contestMessages, finalMessage, formatReport, receivedExchange, seqConfig, standardMessages, type ContestContext } from "./messages";

const QSO = { final_msg: "RR73", final_free: "", send_73_after_rr73: true, max_tries: 5, call_cq_on_idle: false, cq_modifier: "" };
const cfg = (change: Partial<typeof QSO> = {}, tag: string | null = null) => seqConfig({ call: " w9xyz ", grid: "en37ab" }, { ...QSO, ...change }, tag);

describe("message texts", () => {
  it.each([
    [-35, "-30"],
    [40, "+32"],
    [0, "+00"],
    [7.5, "+08"],
    [-2.5, "-02"],
    [-5, "-05"],
  ])("the report of %s is %s", (snr, text) => expect(formatReport(snr)).toBe(text));

  it("builds the six standard messages; a station never heard gets -10", () => {
    expect(standardMessages(cfg(), "K1ABC", -10)).toEqual([
      "K1ABC W9XYZ EN37",
      "K1ABC W9XYZ -10",
      "K1ABC W9XYZ R-10",
      "K1ABC W9XYZ RR73",
      "K1ABC W9XYZ 73",
      "CQ W9XYZ EN37",
    ]);
  });

  it.each<[string, Partial<typeof QSO>, string | null, string, string]>([
    ["a CQ modifier", { cq_modifier: " dx " }, null, "RR73", "CQ DX W9XYZ EN37"],
    ["the running contest's tag", { cq_modifier: "DX" }, "DARC", "RR73", "CQ DARC W9XYZ EN37"],
    ["RRR as the final message", { final_msg: "RRR" }, null, "RRR", "CQ W9XYZ EN37"],
    ["free text without a text", { final_msg: "FREE" }, null, "RR73", "CQ W9XYZ EN37"],
  ])("%s", (_name, change, tag, final, cq) => {
    const c = cfg(change, tag);
    expect(finalMessage(c, "K1ABC")).toBe(`K1ABC W9XYZ ${final}`);
    expect(standardMessages(c, "K1ABC", 0)[5]).toBe(cq);
  });

  it("a free final text replaces the whole message", () => {
    expect(finalMessage(cfg({ final_msg: "FREE", final_free: "TNX FER QSO 73" }), "K1ABC")).toBe("TNX FER QSO 73");
  });

  it("builds the contest messages from the exchange", () => {
    const contest: ContestContext = { contest: "field_day", exch: () => "3A WI", serial: 1, cqTag: "FD", myGrid4: "EN37", isDupe: () => false };
    expect(contestMessages(cfg(), contest, "K1ABC", "3A WI")).toEqual([
      "K1ABC W9XYZ 3A WI",
      "K1ABC W9XYZ R 3A WI",
      "K1ABC W9XYZ RR73",
      "K1ABC W9XYZ 73",
      "CQ FD W9XYZ EN37",
    ]);
  });

  it.each([
    ["ww_digi", "W9XYZ K1ABC FN42", "FN42"],
    ["na_vhf", "W9XYZ K1ABC -10", null],
    ["field_day", "W9XYZ K1ABC R 3A WI", "3A WI"],
    ["eu_vhf", "W9XYZ K1ABC 590012 IO85TK", "590012 IO85TK"],
    ["rtty_ru", "W9XYZ K1ABC FN42", null],
  ])("the exchange %s reads from %s is %s", (contest, text, x) => expect(receivedExchange(contest, parseMessage(text))).toBe(x));
});
