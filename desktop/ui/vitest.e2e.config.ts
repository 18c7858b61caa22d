import { defineConfig } from "vitest/config";

// End-to-end tests start the built program and drive the system's Chromium.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A page on a busy machine can take seconds to answer; a poll's default second is too short.
    expect: { poll: { timeout: 10_000 } },
  },
});
