import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Writes the store traces that the host's power-loss tests replay.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    name: "store-trace",
    environment: "node",
    include: ["tests/durability/*.trace.ts"],
    testTimeout: 120_000,
    hookTimeout: 30_000,
  },
});
