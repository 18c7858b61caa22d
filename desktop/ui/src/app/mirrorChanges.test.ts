import { describe, expect, it } from "vitest";
import { applyFieldChange, applyListChange, applyRecordChange, fieldChange, listChange, recordChange } from "./mirrorChanges";

const [a, b, c, d, e] = ["a", "b", "c", "d", "e"].map((id) => ({ id }));

describe("list changes", () => {
  it.each([
    ["an item appended", [a, b], [a, b, c], { remove: [], add: [[2, c]] }],
    ["the oldest dropped and two appended", [a, b, c], [b, c, d, e], { remove: [[0, 1]], add: [[2, d], [3, e]] }],
    ["an item replaced in the middle", [a, b, c], [a, d, c], { remove: [[1, 1]], add: [[1, d]] }],
    ["one inserted, two runs removed", [a, b, c, d, e], [c, a, e], { remove: [[0, 2], [3, 1]], add: [[1, a]] }],
    ["emptied", [a, b], [], { remove: [[0, 2]], add: [] }],
    ["equal texts kept in turn", ["x", "y", "x"], ["x", "y", "x", "x"], { remove: [], add: [[3, "x"]] }],
  ])("%s", (_name, before: unknown[], after: unknown[], change) => {
    expect(listChange(before, after)).toEqual(change);
    expect(applyListChange(structuredClone(before), structuredClone(change) as never)).toEqual(after);
  });
});

describe("record changes", () => {
  it.each([
    ["a key added and one changed", { a, b }, { a, b: c, d }, { set: { b: c, d }, remove: [] }],
    ["a key removed, one turned undefined", { a, b, c }, { a, b: undefined }, { set: {}, remove: ["b", "c"] }],
  ])("%s", (_name, before: Record<string, unknown>, after: Record<string, unknown>, change) => {
    expect(recordChange(before, after)).toEqual(change);
    expect(applyRecordChange(structuredClone(before), change)).toEqual(after);
  });
});

describe("a field's change", () => {
  it.each([
    ["a list with fewer items added than it holds", [a, b], [b, c, d], { v: 5, base: 4, list: { remove: [[0, 1]], add: [[1, c], [2, d]] } }],
    ["a list all new", [a], [b, c], { v: 5, value: [b, c] }],
    ["a list emptied", [a, b], [], { v: 5, value: [] }],
    ["a record with one key changed", { a, b }, { a, b: c }, { v: 5, base: 4, keys: { set: { b: c }, remove: [] } }],
    ["a record all changed", { a }, { a: b }, { v: 5, value: { a: b } }],
    ["a list that turns null", [a], null, { v: 5, value: null }],
    ["a number", 1, 2, { v: 5, value: 2 }],
  ])("%s", (_name, before, after, sent) => {
    const change = fieldChange(before, after, 4, 5);
    expect(change).toEqual(sent);
    expect(applyFieldChange(structuredClone(before), 4, JSON.parse(JSON.stringify(change)))).toEqual({ value: after });
  });

  it("a change that does not follow the version held is not applied; a whole value always is", () => {
    const change = fieldChange([a, b], [a, b, c], 4, 5);
    expect([applyFieldChange([a, b], 3, change), applyFieldChange([a, b], undefined, change)]).toEqual([undefined, undefined]);
    expect(applyFieldChange([a], undefined, { v: 5, value: [c] })).toEqual({ value: [c] });
  });
});
