// The front end's Vitest benchmarks (bench/*.bench.ts); run with npm run bench:log.
import { defineConfig } from "vitest/config";

export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: { benchmark: { include: ["bench/**/*.bench.ts"] }, environment: "node" },
});
