// The application's own page in Chromium against the test host, with the
// screens built beside the window plugged in: the settings from the menu,
// the PIN lock around the window, files attached through the host's dialog,
// and pictures of the window with the settings open and locked.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { initCrypto } from "../core/keys/sodium";
import { makeVerifier } from "../ui/lock/pin";
import { DEFAULT_LOCK_SETTINGS } from "../ui/lock/settings";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { openAppPage, openAppWindow } from "./appPage";
import { type Browser, launchBrowser } from "./browser";
import { noticeShown, recordNotices } from "./notices";
import { type LanguageName, shootMatrix } from "./screens";
import { hostCall, secretGet, secretSet } from "./settingsPage";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
let problems: string[];
let folder: string;

beforeAll(async () => {
  browser = await launchBrowser();
  folder = mkdtempSync(join(tmpdir(), "iw-window-e2e-"));
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  if (folder) rmSync(folder, { recursive: true, force: true });
});

beforeEach(async () => {
  host = await startTestHost({ IW_TESTHOST_LANGS: "en-US" });
  page = await browser.context.newPage();
  problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
});

afterEach(async () => {
  await page?.close();
  await host?.stop();
});

const menu = (id: string) => hostCall(host, "/control/menu", id);
const pick = (paths: string[]) => hostCall(host, "/control/pick", paths);
const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
const settingsDialog = () => page.getByRole("dialog", { name: "Settings" });
const lockScreen = () => page.getByRole("dialog", { name: "Inkwarden is locked" });
const titleField = () => page.getByRole("textbox", { name: "Title" });
const pageText = () => page.evaluate(() => document.documentElement.outerHTML);

async function openWindow(lang: LanguageName = "en"): Promise<void> {
  await openAppWindow(page, host, lang);
}

async function newNoteWith(title: string, body: string): Promise<void> {
  await menu("new-note");
  await titleField().waitFor();
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Title");
  await page.keyboard.type(title);
  await page.keyboard.press("Enter");
  await page.locator(".ed-body .cm-content").waitFor();
  await page.keyboard.type(body);
}

async function setPin(pin: string): Promise<void> {
  await menu("settings");
  await settingsDialog().getByRole("button", { name: "Turn on PIN lock" }).click();
  const form = page.getByRole("dialog", { name: "Turn on PIN lock" });
  await form.getByLabel("New PIN (4–8 digits)").fill(pin);
  await form.getByLabel("Repeat PIN").fill(pin);
  await page.keyboard.press("Enter");
  await form.waitFor({ state: "detached" });
  await settingsDialog().getByText("On", { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await settingsDialog().waitFor({ state: "detached" });
}

async function unlock(pin: string): Promise<void> {
  await lockScreen().getByLabel("PIN", { exact: true }).fill(pin);
  await page.keyboard.press("Enter");
  await lockScreen().waitFor({ state: "detached" });
}

describe("the settings in the window", () => {
  it("open from the menu command, switch the theme at once and hold back other commands", async () => {
    await openWindow();
    await menu("settings");
    await settingsDialog().waitFor();
    expect(await settingsDialog().getByRole("heading", { level: 3 }).allTextContents()).toEqual([
      "Account and sync",
      "Appearance",
      "Encryption",
      "App lock",
      "Import and export",
      "About",
    ]);
    await settingsDialog().getByRole("radio", { name: "Dark" }).click();
    expect(await theme()).toBe("dark");
    await expect.poll(async () => JSON.parse((await secretGet(host, "iw.uiPrefs.v1")) ?? "{}").theme).toBe("dark");

    // Commands that open something else wait while the dialog is open.
    await menu("new-notebook");
    expect(await page.getByRole("dialog").count()).toBe(1);
    await page.keyboard.press("Escape");
    await settingsDialog().waitFor({ state: "detached" });
    expect(problems).toEqual([]);
  });
});

describe("the import dialog in the window", () => {
  it("opens from the menu command with its kinds and closes on Escape", async () => {
    await openWindow();
    await menu("import");
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    await dialog.getByText("Markdown / Obsidian (.zip)").waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(problems).toEqual([]);
  });
});

describe("help from the menu", () => {
  it("shows the page's address when the host cannot open it, and the failure for the mail link", async () => {
    await openWindow();
    await page.route(`${host.base}/ipc/open_help`, (route) =>
      route.fulfill({ status: 400, contentType: "text/plain", body: "open_help: no browser" }),
    );
    await menu("help-privacy");
    await page.getByRole("alert").filter({ hasText: "https://inkwarden.invalid/en/privacy" }).waitFor();
    await menu("help-support");
    await page.getByRole("alert").filter({ hasText: "no browser" }).waitFor();
  });
});

describe("the PIN lock around the window", () => {
  it("locks from the menu, hides the notes, ignores the window's commands, and unlocks on the same note", async () => {
    await openWindow();
    await newNoteWith("Garden plan", "Plant the tulips by the north fence");
    await setPin("2468");

    await menu("lock-now");
    await lockScreen().waitFor();
    // Taken down once its edits were written: nothing of the note is left in the page.
    await expect.poll(async () => (await pageText()).includes("tulips")).toBe(false);
    await menu("new-note");
    await menu("settings");
    expect(await page.locator(".main-window").count()).toBe(0);
    expect(await page.getByRole("dialog").count()).toBe(1);

    await unlock("2468");
    await expect.poll(() => titleField().inputValue()).toBe("Garden plan");
    await page.locator(".ed-body .cm-content", { hasText: "tulips" }).waitFor();
    // Only the one note: the new-note command sent while locked did nothing.
    await page.locator(".nl-row").first().waitFor();
    expect(await page.locator(".nl-row").count()).toBe(1);
    expect(problems).toEqual([]);
  });

  it("stands alone at start with a PIN set, and builds the window on the first unlock", async () => {
    await initCrypto();
    await secretSet(host, "iw.security.v1", JSON.stringify({ ...DEFAULT_LOCK_SETTINGS, pin: await makeVerifier("1357") }));
    await openAppPage(page, host, "en");
    await lockScreen().waitFor();
    expect(await page.locator(".main-window").count()).toBe(0);
    await unlock("1357");
    await page.locator(".main-window").waitFor();
    expect(problems).toEqual([]);
  });
});

describe("attaching files in the window", () => {
  it("attaches a picked file to the open note and lists it in the strip", async () => {
    await recordNotices(page);
    await openWindow();
    await newNoteWith("Trip", "Tickets:");
    const ticket = join(folder, "ticket.pdf");
    writeFileSync(ticket, "%PDF-1.4 ticket");
    await pick([ticket]);
    await menu("attach");
    const strip = page.getByRole("group", { name: "Attachments" });
    await strip.getByRole("button", { name: /ticket\.pdf/ }).waitFor();
    await noticeShown(page, "Attached: ticket.pdf");
    await page.locator(".ed-body .cm-content", { hasText: "[ticket.pdf](:/" }).waitFor();

    // The editor's button picks the same way.
    const map = join(folder, "map.txt");
    writeFileSync(map, "north fence");
    await pick([map]);
    await page.getByRole("button", { name: "Add attachment…" }).click();
    await expect.poll(() => strip.getByRole("button").count()).toBe(2);
    expect(problems).toEqual([]);
  });

  it("makes a new note in All notes for files attached with no note open", async () => {
    await openWindow();
    const photo = join(folder, "photo.txt");
    writeFileSync(photo, "a photo");
    await pick([photo]);
    await menu("attach");
    await page.getByRole("group", { name: "Attachments" }).getByRole("button", { name: /photo\.txt/ }).waitFor();
    expect(await page.locator(".nl-row").count()).toBe(1);
    expect(problems).toEqual([]);
  });
});

describe("pictures of the window", () => {
  it("shoots the window with the settings open and locked", async () => {
    await openWindow();
    await newNoteWith("Garden plan", "Plant the tulips by the north fence before the frost.");
    await newNoteWith("Trip", "Tickets and the map of the ridge path.");
    // Stored before the next load: the list shows the last body.
    await page.locator(".nl-pane [data-id]", { hasText: "map of the ridge" }).waitFor();

    await shootMatrix(page, {
      name: "window-settings",
      load: async (p, lang) => {
        await openWindow(lang);
        await p.locator(".nl-row").nth(1).waitFor();
      },
      prepare: async () => {
        await menu("settings");
        await page.locator(".settings").waitFor();
      },
    });

    await initCrypto();
    await secretSet(host, "iw.security.v1", JSON.stringify({ ...DEFAULT_LOCK_SETTINGS, pin: await makeVerifier("2468") }));
    await shootMatrix(page, {
      name: "window-locked",
      load: async (p, lang) => {
        await openAppPage(p, host, lang);
        await p.locator(".lock-root input").waitFor();
      },
    });
    expect(problems).toEqual([]);
  });
});
