import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILT, startWith } from "../../app/testPage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it("warns of a shared log that could not be opened", async () => {
    const s = await startWith({ ...BUILT, qso_shared_info: { path: "", shared: true, id: "", count: 0, mismatch: false, problem: "locked", backup_dir: "" } });
    expect(s.store.get().toasts.map((t) => t.text)).toEqual([
      "The shared WYR log could not be opened (locked). This program is using its own log for now.",
    ]);
    s.stop();
  });
});
