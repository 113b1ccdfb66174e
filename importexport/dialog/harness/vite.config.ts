import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig } from "vite";
import pageConfig from "../../../vite.config";

// Built by the page's own rules into the build tree, never into dist/.
export default mergeConfig(
  pageConfig,
  defineConfig({
    root: fileURLToPath(new URL(".", import.meta.url)),
    base: "/import-harness/",
    build: {
      outDir: fileURLToPath(new URL("../../../build/import-harness", import.meta.url)),
      emptyOutDir: true,
      chunkSizeWarningLimit: 4096,
    },
    logLevel: "warn",
  }),
);
