import { defineConfig } from "vitest/config";

// Browser tests: the built page and the real core through the browser
// transport, in Debian's chromium (see e2e/harness.ts).
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
