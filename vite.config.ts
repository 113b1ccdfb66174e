import { defineConfig } from "vite";

// The host embeds dist/ and serves it under a policy that forbids inline
// scripts and data: fonts, so nothing may be inlined into index.html and every
// asset is a file of its own under assets/.
export default defineConfig({
  esbuild: {
    jsx: "automatic",
    jsxImportSource: "preact",
  },
  // The password-hash worker is a module worker of its own, one file under
  // assets/ like the rest of the page (it carries its own copy of libsodium),
  // so the host can serve it and the policy's worker-src 'self' admits it.
  worker: {
    format: "es",
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash].[ext]",
      },
    },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash].[ext]",
      },
    },
  },
});
