import { describe, expect, it } from "vitest";
import { canAddLogs, canSendTicket, formatTicketTime, statusLabel } from "./tickets";

const iso = (d: Date) => d.toISOString();

describe("ticket times", () => {
  it.each<[string, unknown, string]>([
    ["missing", undefined, ""],
    ["null", null, ""],
    ["empty text", "", ""],
    ["seconds", 1_700_000_000, "2023-11-14T22:13:20.000Z"],
    ["the same moment in milliseconds", 1_700_000_000_000, "2023-11-14T22:13:20.000Z"],
    ["just below the milliseconds line is seconds", 999_999_999_999, new Date(999_999_999_999_000).toISOString()],
    ["a date text", "2024-03-01T10:00:00Z", "2024-03-01T10:00:00.000Z"],
    ["an invalid date shows as given", "yesterday-ish", "yesterday-ish"],
  ])("%s", (_label, value, shown) => {
    expect(formatTicketTime(value, iso)).toBe(shown);
  });
});

describe("what can be sent", () => {
  const ten = "x".repeat(10);
  it.each<[string, string, string, boolean]>([
    ["shortest title and text", "abc", ten, true],
    ["two letters in blanks", "  ab  ", ten, false],
    ["text of nine letters in blanks", "abc", `   ${"x".repeat(9)}   `, false],
    ["longest title", "t".repeat(120), ten, true],
    ["title one too long", "t".repeat(121), ten, false],
    ["longest text", "abc", "x".repeat(5000), true],
    ["text one too long", "abc", "x".repeat(5001), false],
  ])("%s", (_label, title, text, ok) => {
    expect(canSendTicket(title, text)).toBe(ok);
  });

  it("adds logs only while the ticket holds fewer than 4 files", () => {
    expect([0, 3, 4, 5].map(canAddLogs)).toEqual([true, true, false, false]);
  });
});

describe("status badges", () => {
  it.each([
    ["submitted", "Submitted", "dim"],
    ["reviewed", "Reviewed", "accent"],
    ["in_progress", "Fix in progress", "amber"],
    ["closed", "Closed", "dim"],
    ["waiting_on_vendor", "waiting_on_vendor", "dim"],
  ])("%s", (status, label, tone) => {
    expect(statusLabel(status)).toEqual({ label, tone });
  });
});
