import { defineConfig } from "vite";

// The host embeds dist/ and serves it under a policy that forbids inline
// scripts and data: fonts, so nothing may be inlined into index.html and every
// asset is a file of its own under assets/.
// The build's Dropbox settings reach the page from the environment the host's
// build sets (IW_DROPBOX_APP_KEY and the two hosts its HTTP proxy admits). An
// empty app key leaves Dropbox out of the interface altogether.
const dropbox = {
  appKey: process.env.IW_DROPBOX_APP_KEY ?? "",
  apiHost: process.env.IW_DROPBOX_API_HOST || "api.dropboxapi.com",
  contentHost: process.env.IW_DROPBOX_CONTENT_HOST || "content.dropboxapi.com",
};

export default defineConfig({
  define: {
    "import.meta.env.IW_DROPBOX_APP_KEY": JSON.stringify(dropbox.appKey),
    "import.meta.env.IW_DROPBOX_API_HOST": JSON.stringify(dropbox.apiHost),
    "import.meta.env.IW_DROPBOX_CONTENT_HOST": JSON.stringify(dropbox.contentHost),
  },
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
