import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig } from "vite";
import pageConfig from "../../vite.config";

// The benchmark page is served by the same host code as the real page, so it
// is built by the same rules; only its entry and output folder differ.
export default mergeConfig(
  pageConfig,
  defineConfig({
    root: fileURLToPath(new URL(".", import.meta.url)),
    build: { outDir: "dist" },
  }),
);
