// The component gallery for the browser tests: built from its own entry into
// the build tree (never into the application's page) and served to Chromium
// under the test host's origin, with the host's own policy, so it runs the
// real start-up against the real host.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import type { RunningTestHost } from "../ui/testing/testHost";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const GALLERY_DIR = join(root, "build/gallery-page");

function newestSource(dir: string): number {
  let newest = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) newest = Math.max(newest, newestSource(path));
    else if (/\.(tsx?|css|html)$/.test(entry.name)) newest = Math.max(newest, statSync(path).mtimeMs);
  }
  return newest;
}

/** Builds the gallery unless a build newer than every page source is there. */
export async function buildGallery(): Promise<void> {
  const index = join(GALLERY_DIR, "index.html");
  const sources = Math.max(newestSource(join(root, "ui")), newestSource(join(root, "core")));
  if (existsSync(index) && statSync(index).mtimeMs > sources) return;
  const { build } = await import("vite");
  await build({ configFile: join(root, "ui/gallery/vite.config.ts"), logLevel: "warn" });
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
};

/** Serves the gallery at /gallery/ of the host's origin in this browser context. */
export async function serveGallery(context: BrowserContext, host: RunningTestHost): Promise<void> {
  const probe = await fetch(`${host.base}/?token=${host.token}`);
  const policy = probe.headers.get("content-security-policy") ?? "";
  await context.route(`${host.base}/gallery/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice("/gallery/".length) || "index.html";
    const file = resolve(GALLERY_DIR, path);
    if (!file.startsWith(GALLERY_DIR) || !existsSync(file)) return route.fulfill({ status: 404 });
    await route.fulfill({
      status: 200,
      headers: { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "content-security-policy": policy },
      body: readFileSync(file),
    });
  });
}

export function galleryUrl(host: RunningTestHost, lang: "en" | "ru" = "en"): string {
  return `${host.base}/gallery/index.html?token=${host.token}&lang=${lang}`;
}

/** Opens the gallery and waits until its rows came from the store. */
export async function openGallery(page: Page, host: RunningTestHost, lang: "en" | "ru" = "en"): Promise<void> {
  await page.goto(galleryUrl(host, lang));
  await page.locator(".gallery-row").first().waitFor();
}
