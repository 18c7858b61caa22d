import { defineConfig } from "vitest/config";

// JSX goes through esbuild's automatic runtime; no React plugin is needed.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    // The back end embeds every file of the output, so keep it to what the page loads.
    sourcemap: false,
    emptyOutDir: true,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
