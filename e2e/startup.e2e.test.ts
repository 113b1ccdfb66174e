// Start-up in Chromium against the test host: a first start, a database
// whose key was removed, and any other failure of the host's boot.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";

let browser: Browser;
const cleanUp: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  for (const step of cleanUp.reverse()) await step();
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
});

async function hostWith(env: Record<string, string>): Promise<RunningTestHost> {
  const host = await startTestHost(env);
  cleanUp.push(() => host.stop());
  return host;
}

async function openPage(host: RunningTestHost): Promise<{ page: Page; problems: string[] }> {
  const page = await browser.context.newPage();
  cleanUp.push(() => page.close());
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(e.message));
  await page.goto(`${host.base}/?token=${host.token}`);
  return { page, problems };
}

async function secret(host: RunningTestHost, name: string): Promise<string | null> {
  const response = await fetch(`${host.base}/ipc/secret_get`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify({ name }),
  });
  expect(response.status).toBe(200);
  return (await response.json()) as string | null;
}

/** Start-up went through when the main window shows. */
const ready = (page: Page) => page.locator(".main-window").waitFor();

describe("page start-up", () => {
  it("offers to erase a database whose key is gone, asks first, and then starts over", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "iw-e2e-data-"));
    cleanUp.push(() => rmSync(dataDir, { recursive: true, force: true }));

    // A first start makes the database; its key lives only in this host's
    // memory, so the next host finds the file without its key.
    const first = await hostWith({ INKWARDEN_DATA_DIR: dataDir });
    const { page: firstPage } = await openPage(first);
    await ready(firstPage);
    expect(await secret(first, "iw.masterKey.v1")).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    await firstPage.close();
    await first.stop();

    const host = await hostWith({ INKWARDEN_DATA_DIR: dataDir });
    const { page, problems } = await openPage(host);
    await page.getByRole("heading", { name: "Couldn’t open your notes" }).waitFor();
    await page.getByText("The key that unlocks your notes was not found in the system keyring").waitFor();
    expect(await page.getByText("Technical details").count()).toBe(0);
    const buttons = await page.getByRole("button").allTextContents();
    expect(buttons).toEqual(["Erase local data and start over", "Quit Inkwarden"]);

    // Asked first: Cancel has the focus, and Escape closes without erasing.
    await page.getByRole("button", { name: "Erase local data and start over" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Erase local data?" });
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // Keyboard only: Tab reaches the danger button, Enter erases.
    await page.getByRole("button", { name: "Erase local data and start over" }).focus();
    await page.keyboard.press("Enter");
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Erase");
    const reloaded = page.waitForEvent("load");
    await page.keyboard.press("Enter");
    await reloaded;
    await ready(page);
    expect(await secret(host, "iw.masterKey.v1")).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(problems).toEqual([]);
  });

  it("shows any other boot failure with its message under Technical details", async () => {
    const host = await hostWith({ INKWARDEN_API_URL: "ftp://example.com" });
    const { page } = await openPage(host);
    await page.getByRole("heading", { name: "Couldn’t open your notes" }).waitFor();
    await page.getByText("Your notes haven’t been deleted, but the app couldn’t open the encrypted database.").waitFor();
    expect(await page.getByRole("button", { name: "Erase local data and start over" }).count()).toBe(0);

    const details = page.locator("pre");
    expect(await details.isVisible()).toBe(false);
    await page.getByText("Technical details").click();
    expect(await details.textContent()).toMatch(/^bad API url: |^API url must be https/);
    expect(await details.isVisible()).toBe(true);
    mkdirSync("test-results", { recursive: true });
    for (const colorScheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme });
      await page.screenshot({ path: `test-results/startup-error-${colorScheme}.png` });
    }

    const quit = page.waitForRequest((r) => new URL(r.url()).pathname === "/ipc/quit_now");
    await page.getByRole("button", { name: "Quit Inkwarden" }).click();
    await quit;
  });
});
