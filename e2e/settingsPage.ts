// The settings dialog and the lock on a page of their own, built from
// ui/settings/harness and served on the test host's origin, so their
// commands reach the real host.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import type { TestHostAddress } from "../ui/testing/testHost";

const root = resolve(import.meta.dirname, "..");
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

export interface SettingsPageBuild {
  outDir: string;
  remove(): void;
}

export async function buildSettingsPage(): Promise<SettingsPageBuild> {
  const outDir = mkdtempSync(join(tmpdir(), "iw-settings-page-"));
  await build({
    configFile: join(root, "vite.config.ts"),
    root: join(root, "ui/settings/harness"),
    base: "/settings-harness/",
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 4096 },
    logLevel: "warn",
  });
  return { outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

/** Serves the built page on the host's origin; call once per page. */
export async function routeSettingsPage(page: Page, built: SettingsPageBuild, host: TestHostAddress): Promise<void> {
  await page.route(`${host.base}/settings-harness/**`, (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\/settings-harness\//, "") || "index.html";
    void route.fulfill({ body: readFileSync(join(built.outDir, path)), contentType: TYPES[extname(path)] ?? "application/octet-stream" });
  });
}

/** Loads the page and waits until start-up has finished and the host's events reach it. */
export async function openSettingsPage(page: Page, host: TestHostAddress): Promise<void> {
  // The host sends events only to streams that are open.
  const stream = page.waitForResponse((r) => new URL(r.url()).pathname === "/events" && r.status() === 200);
  await page.goto(`${host.base}/settings-harness/index.html?token=${host.token}`);
  await page.waitForFunction(() => window.settingsHarness !== undefined);
  await stream;
}

export async function hostCall(host: TestHostAddress, path: string, body: unknown): Promise<unknown> {
  const response = await fetch(`${host.base}${path}`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  if (response.status !== 200) throw new Error(`${path}: ${response.status} ${await response.text()}`);
  const text = await response.text();
  return text === "" ? null : (JSON.parse(text) as unknown);
}

export const menu = (host: TestHostAddress, id: string) => hostCall(host, "/control/menu", id);
export const secretGet = (host: TestHostAddress, name: string) => hostCall(host, "/ipc/secret_get", { name }) as Promise<string | null>;
export const secretSet = (host: TestHostAddress, name: string, value: string) => hostCall(host, "/ipc/secret_set", { name, value });
export const secretDelete = (host: TestHostAddress, name: string) => hostCall(host, "/ipc/secret_delete", { name });

declare global {
  interface Window {
    settingsHarness?: { ready: true; failWrites(): void };
  }
}
