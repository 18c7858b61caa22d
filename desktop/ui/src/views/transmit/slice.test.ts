import { describe, expect, it } from "vitest";
import { transmitBusy, withSeqEntry, type SeqEntry } from "./slice";

describe("the transmit slice", () => {
  it("numbers the sequence log's lines on from the last and keeps the newest 201", () => {
    let seq: SeqEntry[] = [];
    for (let i = 0; i < 205; i++) seq = withSeqEntry(seq, { t: i, dir: "info", text: `line ${i}` });
    expect(seq).toHaveLength(201);
    expect([seq[0].id, seq[0].text, seq[200].id, seq[200].text]).toEqual([5, "line 4", 205, "line 204"]);
  });

  it.each([
    ["idle", false, null, false],
    ["armed", true, null, true],
    ["on the air", false, "tx", true],
    ["keyed down after sending", false, "idle", false],
  ] as const)("%s: busy is %s", (_name, armed, state, busy) => {
    expect(transmitBusy({ armed, tx: state === null ? null : { state } })).toBe(busy);
  });
});
