// The account management dialogs on a page of their own, built from
// ui/account/manage/harness and served on the test host's origin, so their
// requests go through the real host to a real sync server.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import type { TestHostAddress } from "../ui/testing/testHost";

const root = resolve(import.meta.dirname, "..");
const BASE = "/manage-harness/";
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

export interface ManagePageBuild {
  outDir: string;
  remove(): void;
}

export async function buildManagePage(): Promise<ManagePageBuild> {
  const outDir = mkdtempSync(join(tmpdir(), "iw-manage-page-"));
  await build({
    configFile: join(root, "vite.config.ts"),
    root: join(root, "ui/account/manage/harness"),
    base: BASE,
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 4096 },
    logLevel: "warn",
  });
  return { outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

/** Serves the built page on the host's origin; call once per page. */
export async function routeManagePage(page: Page, built: ManagePageBuild, host: TestHostAddress): Promise<void> {
  await page.route(`${host.base}${BASE}**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice(BASE.length) || "index.html";
    void route.fulfill({ body: readFileSync(join(built.outDir, path)), contentType: TYPES[extname(path)] ?? "application/octet-stream" });
  });
}

/** Loads the page for an account and waits until start-up has finished. */
export async function openManagePage(page: Page, host: TestHostAddress, email: string, options: { totp?: boolean } = {}): Promise<void> {
  const query = new URLSearchParams({ token: host.token, email, ...(options.totp ? { totp: "1" } : {}) });
  await page.goto(`${host.base}${BASE}index.html?${query}`);
  await page.waitForFunction(() => window.manageHarness !== undefined);
}

/** What the dialogs told the page that opened them, in order. */
export function harnessEvents(page: Page): Promise<string[]> {
  return page.evaluate(() => [...(window.manageHarness?.events ?? [])]);
}

declare global {
  interface Window {
    manageHarness?: { ready: true; events: string[] };
  }
}
