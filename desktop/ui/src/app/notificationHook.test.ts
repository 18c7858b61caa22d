import { describe, expect, it, vi } from "vitest";
import { installNotificationHook } from "./notificationHook";

describe("notification hook", () => {
  it("turns a desktop notification into a notice", async () => {
    const target: { Notification?: unknown } = {};
    const notify = vi.fn();
    installNotificationHook(target, notify);
    const N = target.Notification as { new (title: string, o?: { body?: string }): unknown; requestPermission(): Promise<string> };
    await expect(N.requestPermission()).resolves.toBe("granted");
    new N("Update available", { body: "WYR Decoder 1.3.11 is ready to download." });
    new N("CQ");
    expect(notify.mock.calls).toEqual([
      ["Update available", "WYR Decoder 1.3.11 is ready to download."],
      ["CQ", ""],
    ]);
  });
});
