// The application's own page for the browser tests, in a chosen language:
// the language is an interface preference, which the page reads at start.
import type { Page } from "playwright-core";
import type { RunningTestHost } from "../ui/testing/testHost";
import type { LanguageName } from "./screens";

const PREFS_NAME = "iw.uiPrefs.v1";

async function ipc(host: RunningTestHost, command: string, body: unknown): Promise<unknown> {
  const response = await fetch(`${host.base}/ipc/${command}`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${command}: ${response.status} ${await response.text()}`);
  return response.json();
}

/** Changes stored interface preferences, keeping the rest of the record. */
export async function storePrefs(host: RunningTestHost, patch: Record<string, unknown>): Promise<void> {
  const stored = (await ipc(host, "secret_get", { name: PREFS_NAME })) as string | null;
  let record: Record<string, unknown> = {};
  try {
    record = stored ? (JSON.parse(stored) as Record<string, unknown>) : {};
  } catch {
    // A broken record is replaced.
  }
  await ipc(host, "secret_set", { name: PREFS_NAME, value: JSON.stringify({ ...record, ...patch }) });
}

/** Opens the page as the host serves it, in the given language; a `load` for `shootMatrix`. */
export async function openAppPage(page: Page, host: RunningTestHost, lang: LanguageName): Promise<void> {
  await storePrefs(host, { language: lang });
  await page.goto(`${host.base}/?token=${host.token}`);
}

/** Opens the page and waits for the main window with its library read. */
export async function openAppWindow(page: Page, host: RunningTestHost, lang: LanguageName): Promise<void> {
  // The host sends events only to streams that are open.
  const stream = page.waitForResponse((r) => new URL(r.url()).pathname === "/events");
  await openAppPage(page, host, lang);
  await stream;
  await page.locator(".main-window").waitFor();
  await page.locator('.sb-row[data-view="all:all"] .sb-count').first().waitFor({ state: "attached" });
}
