import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { cpuThrottleRate } from "./browser";

// A throttled run (IW_E2E_CPU_THROTTLE) is slower throughout: the limits grow
// with it, so what fails is a test waiting for the wrong thing, not the clock.
const slowdown = cpuThrottleRate() ?? 1;

// Browser tests: a real Chromium drives the built page as the test host
// serves it. Slow next to the unit tests, so they run on their own.
export default defineConfig({
  root: fileURLToPath(new URL("..", import.meta.url)),
  test: {
    name: "e2e",
    environment: "node",
    include: ["e2e/**/*.e2e.test.ts"],
    testTimeout: 60_000 * slowdown,
    hookTimeout: 60_000 * slowdown,
    ...(slowdown > 1 ? { expect: { poll: { timeout: 1_000 * slowdown } } } : {}),
    fileParallelism: false,
  },
});
