// The notes list alone on a page of its own, built from ui/notelist/harness
// and served on the test host's origin, so its commands reach the real host.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import type { TestHostAddress } from "../ui/testing/testHost";

const root = resolve(import.meta.dirname, "..");
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

export interface ListPageBuild {
  outDir: string;
  remove(): void;
}

export async function buildListPage(): Promise<ListPageBuild> {
  const outDir = mkdtempSync(join(tmpdir(), "iw-list-page-"));
  await build({
    configFile: join(root, "vite.config.ts"),
    root: join(root, "ui/notelist/harness"),
    base: "/list-harness/",
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 4096 },
    logLevel: "warn",
  });
  return { outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

/** Opens the built page in a language and waits until the list can be driven. */
export async function openListPage(
  page: Page,
  built: ListPageBuild,
  host: TestHostAddress,
  lang: "en" | "ru" = "en",
  /** The real note editor beside the list instead of a stand-in. */
  editor = false,
): Promise<void> {
  await routeListPage(page, built, host);
  await loadListPage(page, host, lang, editor);
}

/**
 * Serves the built page to this tab. While any route is set, Playwright
 * holds every request of the tab, the host's commands too, so a benchmark
 * takes the routes away (`page.unrouteAll()`) once the page has loaded.
 */
export async function routeListPage(page: Page, built: ListPageBuild, host: TestHostAddress): Promise<void> {
  await page.route(`${host.base}/list-harness/**`, (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\/list-harness\//, "") || "index.html";
    void route.fulfill({ body: readFileSync(join(built.outDir, path)), contentType: TYPES[extname(path)] ?? "application/octet-stream" });
  });
}

/** Loads the page again, in a language, once it is served. */
export async function loadListPage(page: Page, host: TestHostAddress, lang: "en" | "ru", editor = false): Promise<void> {
  await page.goto(`${host.base}/list-harness/index.html?token=${host.token}&lang=${lang}${editor ? "&editor=1" : ""}`);
  await page.waitForFunction(() => window.listHarness !== undefined);
}
