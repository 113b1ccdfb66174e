import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig } from "vite";
import pageConfig from "../../vite.config";

// The gallery is built by the page's own rules into a folder of the build
// tree, never into dist/, so the application's page never carries it.
export default mergeConfig(
  pageConfig,
  defineConfig({
    root: fileURLToPath(new URL(".", import.meta.url)),
    base: "/gallery/",
    build: {
      outDir: fileURLToPath(new URL("../../build/gallery-page", import.meta.url)),
      emptyOutDir: true,
      // libsodium alone is past the warning's threshold, and the gallery is never shipped.
      chunkSizeWarningLimit: 4096,
    },
    logLevel: "warn",
  }),
);
