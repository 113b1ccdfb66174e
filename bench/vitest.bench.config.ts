import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "../vite.config";

// Benchmarks against the real test host. They print figures; they assert
// nothing about speed.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      name: "bench",
      root: new URL("..", import.meta.url).pathname,
      environment: "node",
      include: ["bench/**/*.bench.ts"],
      globalSetup: ["ui/testing/globalSetup.ts"],
      testTimeout: 600_000,
      hookTimeout: 60_000,
      fileParallelism: false,
    },
  }),
);
