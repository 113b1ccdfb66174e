// The settings dialog in Chromium against the test host: by keyboard and
// pointer, the theme following live, the language relabelling the page,
// the about section and the update notice.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";
import { type SettingsPageBuild, buildSettingsPage, menu, openSettingsPage, routeSettingsPage, secretDelete, secretGet } from "./settingsPage";

let browser: Browser;
let host: RunningTestHost;
let built: SettingsPageBuild;
let page: Page;
let problems: string[];

beforeAll(async () => {
  [browser, host, built] = await Promise.all([launchBrowser(), startTestHost(), buildSettingsPage()]);
});

afterAll(async () => {
  await browser?.context.close();
  await host?.stop();
  built?.remove();
});

beforeEach(async () => {
  await page?.close();
  for (const name of ["iw.uiPrefs.v1", "iw.security.v1", "iw.pinFails.v1"]) await secretDelete(host, name);
  page = await browser.context.newPage();
  problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  await routeSettingsPage(page, built, host);
});

const storedPrefs = async () => JSON.parse((await secretGet(host, "iw.uiPrefs.v1")) ?? "{}") as Record<string, unknown>;
const theme = () => page.evaluate(() => document.documentElement.dataset.theme);

describe("the settings dialog", () => {
  it("opens from the menu command, is worked by keyboard, and closes with Escape back to where it was", async () => {
    await openSettingsPage(page, host);
    await page.getByRole("button", { name: "Settings" }).focus();
    await menu(host, "settings");
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.waitFor();
    const headings = await dialog.getByRole("heading", { level: 3 }).allTextContents();
    expect(headings).toEqual(["Account and sync", "Appearance", "Encryption", "App lock", "Import and export", "About"]);
    await dialog.getByText("Version 0.2.0 · SQLCipher ").waitFor();
    expect(await dialog.getByText(/^Server:/).count()).toBe(0);

    // The theme by arrow keys, stored at once and applied without a reload.
    await dialog.getByRole("radio", { name: "System" }).focus();
    await page.keyboard.press("ArrowRight");
    expect(await theme()).toBe("light");
    await page.keyboard.press("ArrowRight");
    expect(await theme()).toBe("dark");
    await expect.poll(async () => (await storedPrefs()).theme).toBe("dark");

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Settings");
    expect(problems).toEqual([]);
  });

  it("follows the system's scheme live with System, and the chosen one otherwise", async () => {
    await page.emulateMedia({ colorScheme: "dark" });
    await openSettingsPage(page, host);
    expect(await theme()).toBe("dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("radio", { name: "Light" }).click();
    expect(await theme()).toBe("light");
    await page.emulateMedia({ colorScheme: "dark" });
    expect(await theme()).toBe("light");
    await page.getByRole("radio", { name: "System" }).click();
    expect(await theme()).toBe("dark");
  });

  it("relabels the page when the language changes, and keeps the choice for the next start", async () => {
    await openSettingsPage(page, host);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByLabel("Language").selectOption("ru");
    const dialog = page.getByRole("dialog", { name: "Настройки" });
    await dialog.waitFor();
    expect(await dialog.getByRole("heading", { level: 3 }).allTextContents()).toEqual([
      "Аккаунт и синхронизация",
      "Оформление",
      "Шифрование",
      "Блокировка приложения",
      "Импорт и экспорт",
      "О приложении",
    ]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ru");
    await expect.poll(async () => (await storedPrefs()).language).toBe("ru");

    await openSettingsPage(page, host);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Настройки" }).waitFor();
  });

  it("turns the update check off, and opens the privacy page in the language of the setting", async () => {
    await openSettingsPage(page, host);
    await page.getByRole("button", { name: "Settings" }).click();
    const toggle = page.getByRole("checkbox", { name: "Check for new versions" });
    expect(await toggle.isChecked()).toBe(true);
    await page.getByText("Once a day the app requests one small file from inkwarden.invalid").waitFor();
    await toggle.uncheck();
    await expect.poll(async () => (await storedPrefs()).checkUpdates).toBe(false);

    const opened = page.waitForRequest((r) => new URL(r.url()).pathname === "/ipc/open_help");
    await page.getByRole("button", { name: "Privacy policy" }).click();
    expect((await opened).postDataJSON()).toEqual({ kind: "privacy", lang: "en" });
  });
});

describe("the update notice", () => {
  const answer = (manifest: string) =>
    page.route(`${host.base}/ipc/check_latest`, (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(manifest) }),
    );

  it("offers a newer version, opens its page on Download, and stays away after Later", async () => {
    await answer(JSON.stringify({ schema: 1, linux: { version: "0.10.0", page: "https://inkwarden.invalid/download" } }));
    await openSettingsPage(page, host);
    const banner = page.locator(".update-banner");
    await banner.getByText("Inkwarden 0.10.0 is available").waitFor();
    const opened = page.waitForRequest((r) => new URL(r.url()).pathname === "/ipc/open_external");
    await banner.getByRole("button", { name: "Download" }).click();
    expect((await opened).postDataJSON()).toEqual({ url: "https://inkwarden.invalid/download" });

    await banner.getByRole("button", { name: "Later" }).click();
    await banner.waitFor({ state: "detached" });
    await expect.poll(async () => (await storedPrefs()).updateDismissed).toBe("0.10.0");
    expect(typeof (await storedPrefs()).updateCheckedAt).toBe("number");
  });

  it("shows nothing and breaks nothing for a manifest that is not sound", async () => {
    let asked = 0;
    await page.route(`${host.base}/ipc/check_latest`, (route) => {
      asked += 1;
      void route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify(JSON.stringify({ schema: 1, linux: { version: "0.3.0", page: "https://evil.example/download" } })),
      });
    });
    await openSettingsPage(page, host);
    await expect.poll(() => asked).toBe(1);
    expect(await page.locator(".update-banner").count()).toBe(0);
    // Within the day, a second start does not ask again.
    await openSettingsPage(page, host);
    await page.getByRole("button", { name: "Settings" }).click();
    expect(asked).toBe(1);
    expect(problems).toEqual([]);
  });
});
