// The PIN lock in Chromium against the test host: setting the PIN in the
// settings, locking by the menu command, wrong PINs and their back-off,
// unlocking, the lock at start, and the way out for a forgotten PIN.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { initCrypto } from "../core/keys/sodium";
import { makeVerifier } from "../ui/lock/pin";
import { DEFAULT_LOCK_SETTINGS } from "../ui/lock/settings";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";
import { type SettingsPageBuild, buildSettingsPage, menu, openSettingsPage, routeSettingsPage, secretDelete, secretGet, secretSet } from "./settingsPage";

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

async function freshPage(): Promise<void> {
  await page?.close();
  page = await browser.context.newPage();
  problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  await routeSettingsPage(page, built, host);
}

beforeEach(freshPage);

const NOTE = "Plant the tulips by the north fence";
const lockScreen = () => page.getByRole("dialog", { name: "Inkwarden is locked" });
const pinField = () => lockScreen().getByLabel("PIN", { exact: true });
const status = () => lockScreen().getByRole("status");
const pageText = () => page.evaluate(() => document.documentElement.outerHTML);

async function setPinInSettings(pin: string): Promise<void> {
  await menu(host, "settings");
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("button", { name: "Turn on PIN lock" }).click();
  const form = page.getByRole("dialog", { name: "Turn on PIN lock" });
  await form.getByText("Choose a PIN of 4 to 8 digits.").waitFor();
  // Keyboard only: the first field has the focus, Tab to the next, Enter submits.
  await page.keyboard.type("123");
  await page.keyboard.press("Tab");
  await page.keyboard.type("123");
  await page.keyboard.press("Enter");
  await form.getByRole("alert").getByText("Use 4 to 8 digits").waitFor();
  await form.getByLabel("New PIN (4–8 digits)").fill(pin);
  await form.getByLabel("Repeat PIN").fill(pin);
  await page.keyboard.press("Enter");
  await form.waitFor({ state: "detached" });
  await page.getByText("PIN set").waitFor();
  await settings.getByText("On", { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await settings.waitFor({ state: "detached" });
}

/** Submits a PIN and waits for its answer: the field emptied, or the lock screen gone. */
async function enter(pin: string): Promise<void> {
  await pinField().fill(pin);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => {
    const field = document.querySelector<HTMLInputElement>(".lock-root input");
    return field === null || (field.value === "" && !field.closest(".lock-root")!.textContent!.includes("Checking…"));
  });
}

describe("the PIN lock", () => {
  beforeAll(async () => {
    for (const name of ["iw.uiPrefs.v1", "iw.security.v1", "iw.pinFails.v1"]) await secretDelete(host, name);
  });

  it("says so when locking without a PIN", async () => {
    await openSettingsPage(page, host);
    await menu(host, "lock-now");
    await page.getByRole("alert").getByText("PIN lock is off. Turn it on in Settings.").waitFor();
    expect(await lockScreen().count()).toBe(0);
  });

  it("is set in the settings, hides every trace of the notes, counts wrong PINs with a back-off, and unlocks", async () => {
    await page.clock.install();
    await openSettingsPage(page, host);
    await page.getByText(NOTE).waitFor();
    await setPinInSettings("2468");

    // Nothing of the PIN is stored in the clear.
    const stored = (await secretGet(host, "iw.security.v1"))!;
    expect(stored).not.toContain("2468");
    expect(JSON.parse(stored).pin).toMatchObject({ ops: 2, mem: 33554432, len: 4 });

    await menu(host, "lock-now");
    await lockScreen().waitFor();
    await expect.poll(async () => (await pageText()).includes("tulips")).toBe(false);
    expect(await page.evaluate(() => document.documentElement.classList.contains("locked"))).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("type"))).toBe("password");
    expect(await status().textContent()).toBe("Enter PIN");

    // Only digits, at most eight.
    await page.keyboard.type("12ab34567890");
    expect(await pinField().inputValue()).toBe("12345678");
    expect(await lockScreen().getByRole("button", { name: "Unlock" }).isEnabled()).toBe(true);

    for (let i = 1; i <= 4; i++) {
      await enter("1111");
      expect(await status().textContent()).toBe("Wrong PIN");
      expect(await pinField().inputValue()).toBe("");
    }
    await enter("1111");
    await expect.poll(() => status().textContent()).toBe("Wait 30 s");
    expect(await pinField().isDisabled()).toBe(true);
    expect(await secretGet(host, "iw.pinFails.v1")).toBe('{"fails":5}');
    await page.clock.runFor(10_000);
    await expect.poll(() => status().textContent()).toBe("Wait 20 s");
    await page.clock.runFor(20_000);
    await expect.poll(() => status().textContent()).toBe("Too many attempts");
    expect(await pinField().isEnabled()).toBe(true);

    await enter("2468");
    await lockScreen().waitFor({ state: "detached" });
    await page.getByText(NOTE).waitFor();
    expect(await secretGet(host, "iw.pinFails.v1")).toBe('{"fails":0}');
    expect(problems).toEqual([]);
  });

  it("locks at start with only the lock screen, in the theme of the preferences, and waits out a stored count", async () => {
    await initCrypto();
    const pin = await makeVerifier("2468");
    await secretSet(host, "iw.security.v1", JSON.stringify({ ...DEFAULT_LOCK_SETTINGS, pin }));
    await secretSet(host, "iw.pinFails.v1", '{"fails":6}');
    await secretSet(host, "iw.uiPrefs.v1", JSON.stringify({ theme: "dark" }));
    await page.clock.install();
    await openSettingsPage(page, host);
    await lockScreen().waitFor();
    expect(await pageText()).not.toContain("tulips");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await expect.poll(() => status().textContent()).toBe("Wait 60 s");
    expect(await pinField().isDisabled()).toBe(true);

    // Forgot PIN: the way out is told, and the link says it is open.
    const forgot = lockScreen().getByRole("button", { name: "Forgot PIN?" });
    await forgot.click();
    expect(await forgot.getAttribute("aria-expanded")).toBe("true");
    await lockScreen().getByText("delete the folder ~/.local/share/com.inkwarden.desktop").waitFor();
    await forgot.click();
    expect(await lockScreen().getByText("A PIN can’t be reset or bypassed").count()).toBe(0);

    // Quitting needs no confirmation while only the lock screen exists (held
    // back here: the test host would really stop).
    let quits = 0;
    await page.route(`${host.base}/ipc/quit_now`, (route) => {
      quits += 1;
      void route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    });
    await menu(host, "quit");
    await expect.poll(() => quits).toBe(1);
    const hidden = page.waitForRequest((r) => new URL(r.url()).pathname === "/ipc/hide_window");
    await menu(host, "close-window");
    await hidden;

    await page.clock.runFor(60_000);
    await expect.poll(() => pinField().isEnabled()).toBe(true);
    await enter("2468");
    await page.getByText(NOTE).waitFor();
    await secretDelete(host, "iw.uiPrefs.v1");
  });

  it("is turned off only with the right PIN, a wrong one counting as an attempt", async () => {
    await secretDelete(host, "iw.security.v1");
    await openSettingsPage(page, host);
    await setPinInSettings("2468");
    await menu(host, "settings");
    // The settings' own Lock now takes the dialog down with the rest.
    await page.getByRole("dialog", { name: "Settings" }).getByRole("button", { name: "Lock now" }).click();
    await lockScreen().waitFor();
    await page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "detached" });
    await enter("2468");
    // A menu command that comes while the lock screen is still up is not for the window.
    await lockScreen().waitFor({ state: "detached" });
    await menu(host, "settings");
    const settings = page.getByRole("dialog", { name: "Settings" });
    const after = settings.getByLabel("Lock after leaving the window or being idle for");
    expect(await after.inputValue()).toBe("60");
    await after.selectOption({ label: "5 minutes" });
    await expect.poll(async () => JSON.parse((await secretGet(host, "iw.security.v1"))!).autoLockSec).toBe(300);
    await settings.getByRole("button", { name: "Turn off lock" }).click();
    const form = page.getByRole("dialog", { name: "Turn off PIN lock" });
    await form.getByLabel("Current PIN").fill("0000");
    await page.keyboard.press("Enter");
    await form.getByRole("alert").getByText("Wrong PIN").waitFor();
    expect(await secretGet(host, "iw.pinFails.v1")).toBe('{"fails":1}');
    await form.getByLabel("Current PIN").fill("2468");
    await form.getByRole("button", { name: "Turn off lock" }).click();
    await form.waitFor({ state: "detached" });
    await page.getByText("PIN lock turned off").waitFor();
    await settings.getByText("Off", { exact: true }).waitFor();
    expect(JSON.parse((await secretGet(host, "iw.security.v1"))!).pin).toBeNull();
    expect(await secretGet(host, "iw.pinFails.v1")).toBe('{"fails":0}');
  });

  it("comes on by itself when the window is left, with no delay chosen", async () => {
    await initCrypto();
    const pin = await makeVerifier("2468");
    await secretSet(host, "iw.security.v1", JSON.stringify({ ...DEFAULT_LOCK_SETTINGS, pin, autoLockSec: 0 }));
    await secretDelete(host, "iw.pinFails.v1");
    await openSettingsPage(page, host);
    await enter("2468");
    await page.getByText(NOTE).waitFor();

    // Headless Chromium never hides its pages, so the page is told it is hidden.
    const visibility = (state: string) =>
      page.evaluate((s) => {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => s });
        document.dispatchEvent(new Event("visibilitychange"));
      }, state);
    await visibility("hidden");
    await lockScreen().waitFor();
    await expect.poll(async () => (await pageText()).includes("tulips")).toBe(false);
    await visibility("visible");
    await enter("2468");
    await page.getByText(NOTE).waitFor();
  });

  it("asks above the lock screen before quitting without edits it could not write", async () => {
    await initCrypto();
    const pin = await makeVerifier("2468");
    await secretSet(host, "iw.security.v1", JSON.stringify({ ...DEFAULT_LOCK_SETTINGS, pin }));
    await secretDelete(host, "iw.pinFails.v1");
    let quits = 0;
    await page.route(`${host.base}/ipc/quit_now`, (route) => {
      quits += 1;
      void route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    });
    await page.clock.install();
    await openSettingsPage(page, host);
    await enter("2468");
    await page.evaluate(() => window.settingsHarness!.failWrites());
    // The window may still be settling after the unlock when the first command
    // arrives; locking again is harmless.
    await expect
      .poll(
        async () => {
          await menu(host, "lock-now");
          return lockScreen().isVisible();
        },
        { timeout: 20_000, interval: 500 },
      )
      .toBe(true);
    // Taken down in the end even though its edits could not be written.
    await page.clock.runFor(2_000);
    await expect.poll(async () => (await pageText()).includes("tulips")).toBe(false);

    await menu(host, "quit");
    const question = page.getByRole("alertdialog", { name: "Some changes were not saved" });
    await question.waitFor();
    expect(await question.isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    await page.keyboard.press("Escape");
    await question.waitFor({ state: "detached" });
    expect(quits).toBe(0);
    await lockScreen().waitFor();

    await menu(host, "quit");
    await question.getByRole("button", { name: "Close without saving" }).click();
    await expect.poll(() => quits).toBe(1);
  });
});
