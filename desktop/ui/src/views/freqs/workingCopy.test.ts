import { describe, expect, it } from "vitest";
import { changedCells, saveQuestion, setCell, unsavedText, withoutTable } from "./workingCopy";

describe("the dial tables' working copy", () => {
  it("sets and removes cells, dropping a table left empty", () => {
    const one = setCell({}, "std", "40m:ft4", 7048);
    expect(one).toEqual({ std: { "40m:ft4": 7048 } });
    expect(setCell(one, "std", "40m:ft4", null)).toEqual({});
    expect(withoutTable(setCell(one, "darc_ft4", "80m:ft4", 3579), "std")).toEqual({ darc_ft4: { "80m:ft4": 3579 } });
  });

  it("counts the cells that differ from the saved tables", () => {
    const saved = { std: { "40m:ft4": 7048, "20m:ft8": 14075 } };
    const copy = { std: { "40m:ft4": 7049 }, ww_digi: { "20m:ft4": 14084 } };
    expect(changedCells(saved, copy)).toBe(3);
    expect(changedCells(saved, saved)).toBe(0);
  });

  it.each([
    [1, "1 unsaved change", "Save 1 changed frequency?"],
    [3, "3 unsaved changes", "Save 3 changed frequencies?"],
  ])("words %s change(s)", (n, unsaved, question) => {
    expect(unsavedText(n)).toBe(unsaved);
    expect(saveQuestion(n).startsWith(question)).toBe(true);
  });
});
