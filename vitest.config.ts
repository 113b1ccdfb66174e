import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config";

// Two projects: plain unit tests, and tests that talk to a running test host
// (files named *.host.test.ts), which alone pay for starting one.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      projects: [
        {
          extends: true,
          test: {
            name: "unit",
            environment: "node",
            include: ["{ui,core,importexport}/**/*.test.{ts,tsx}"],
            exclude: ["**/*.host.test.{ts,tsx}", "**/node_modules/**"],
          },
        },
        {
          extends: true,
          test: {
            name: "host",
            environment: "node",
            include: ["{ui,core,importexport}/**/*.host.test.{ts,tsx}"],
            globalSetup: ["ui/testing/globalSetup.ts"],
            testTimeout: 15_000,
          },
        },
      ],
    },
  }),
);
