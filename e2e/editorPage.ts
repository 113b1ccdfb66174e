// The note editor alone on a page of its own, built from ui/editor/harness
// and served on the test host's origin, so its commands reach the real host.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import type { TestHostAddress } from "../ui/testing/testHost";

const root = resolve(import.meta.dirname, "..");
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

export interface EditorPageBuild {
  outDir: string;
  remove(): void;
}

export async function buildEditorPage(): Promise<EditorPageBuild> {
  const outDir = mkdtempSync(join(tmpdir(), "iw-editor-page-"));
  await build({
    configFile: join(root, "vite.config.ts"),
    root: join(root, "ui/editor/harness"),
    base: "/editor-harness/",
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 4096 },
    logLevel: "warn",
  });
  return { outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

export interface EditorPageOptions {
  lang?: "en" | "ru";
  /** Served with the page's own policy header, as the host serves the application. */
  policy?: string;
}

/** Opens the built page in a browser page and waits until the editor can be driven. */
export async function openEditorPage(page: Page, built: EditorPageBuild, host: TestHostAddress, options: EditorPageOptions = {}): Promise<void> {
  await page.unroute(`${host.base}/editor-harness/**`);
  await page.route(`${host.base}/editor-harness/**`, (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\/editor-harness\//, "") || "index.html";
    void route.fulfill({
      body: readFileSync(join(built.outDir, path)),
      contentType: TYPES[extname(path)] ?? "application/octet-stream",
      headers: options.policy ? { "Content-Security-Policy": options.policy } : {},
    });
  });
  const lang = options.lang ? `&lang=${options.lang}` : "";
  await page.goto(`${host.base}/editor-harness/index.html?token=${host.token}${lang}`);
  await page.waitForFunction(() => window.harness !== undefined);
}

/** Creates a note through the page and opens it in the editor. */
export async function openNote(page: Page, fields: { title?: string; body?: string }): Promise<string> {
  const id = await page.evaluate((f) => window.harness!.create(f), fields);
  await page.evaluate((noteId) => window.harness!.open(noteId), id);
  // The note before stays on screen until this one is read.
  await page.locator(`.editor-pane[data-id="${id}"] .cm-content`).waitFor();
  return id;
}
