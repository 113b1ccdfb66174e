// The export and version history dialogs in the application's own page,
// in Chromium against the test host: opened by their menu commands (and the
// editor's history button), the archive saved through the host's save
// dialog, versions read and restored through the real store.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import type { Page, Route } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { openAppWindow } from "./appPage";
import { type Browser, launchBrowser } from "./browser";
import { type LanguageName, shootMatrix } from "./screens";
import { hostCall } from "./settingsPage";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
let problems: string[];
let folder: string;

beforeAll(async () => {
  browser = await launchBrowser();
  folder = mkdtempSync(join(tmpdir(), "iw-dialogs-e2e-"));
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
const saveTo = (path: string | null) => hostCall(host, "/control/save", path);
const titleField = () => page.getByRole("textbox", { name: "Title" });
const body = () => page.locator(".ed-body .cm-content");
const exportDialog = () => page.getByRole("dialog", { name: "Export all notes" });
const historyDialog = () => page.getByRole("dialog", { name: "Version history" });

async function openWindow(lang: LanguageName = "en"): Promise<void> {
  await openAppWindow(page, host, lang);
}

async function newNoteWith(title: string, text: string): Promise<void> {
  await menu("new-note");
  await titleField().waitFor();
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Title");
  await page.keyboard.type(title);
  await page.keyboard.press("Enter");
  await body().waitFor();
  await page.keyboard.type(text);
}

/** Waits for the store to hold the text: the list shows a note as it was written. */
async function stored(text: string): Promise<void> {
  await page.locator(".nl-row", { hasText: text }).waitFor();
}

/** Replaces the whole body: a change that large always keeps the text before it. */
async function rewriteBody(text: string): Promise<void> {
  await body().click();
  await page.keyboard.press("Control+A");
  await page.keyboard.type(text);
  await stored(text);
}

describe("the export dialog", () => {
  it("opens from the menu, prepares the file, saves it where chosen, says so and closes", async () => {
    await openWindow();
    await newNoteWith("Garden plan", "Plant the tulips by the north fence");
    const target = join(folder, "export.zip");
    await saveTo(target);
    await menu("export-all");
    const dialog = exportDialog();
    await dialog.getByText("The file is not encrypted.", { exact: false }).waitFor();

    // The save dialog is held open, to see the dialog while it works.
    let letGo: () => void = () => {};
    const held = new Promise<void>((resolve) => (letGo = resolve));
    const holdSave = async (route: Route) => {
      await held;
      await route.continue();
    };
    await page.route(`${host.base}/ipc/save_file`, holdSave);
    await dialog.getByRole("button", { name: "Choose where to save…" }).click();
    const working = dialog.getByRole("button", { name: "Preparing the file…" });
    await working.waitFor();
    expect(await working.isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    expect(await dialog.isVisible()).toBe(true);
    letGo();

    await page.locator(".notice", { hasText: "Notes exported" }).waitFor();
    await dialog.waitFor({ state: "detached" });
    const files = unzipSync(new Uint8Array(readFileSync(target)));
    expect(Object.keys(files)).toEqual(["Garden plan.md"]);
    expect(strFromU8(files["Garden plan.md"]!)).toMatch(/^---\ntitle: "Garden plan"\n[\s\S]*---\n\nPlant the tulips by the north fence$/);
    expect(problems).toEqual([]);
  });

  it("stays open and quiet when the save dialog is cancelled, and tells a failed save in place", async () => {
    await openWindow();
    await newNoteWith("Trip", "Tickets");
    await saveTo(null);
    await menu("export-all");
    const button = exportDialog().getByRole("button", { name: "Choose where to save…" });
    await button.click();
    await expect.poll(() => button.isEnabled()).toBe(true);
    await page.waitForTimeout(200);
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await page.locator(".notice").count()).toBe(0);

    const nowhere = join(folder, "missing-folder", "out.zip");
    await saveTo(nowhere);
    await button.click();
    const alert = exportDialog().getByRole("alert");
    await alert.waitFor();
    expect(await alert.innerText()).toMatch(/^Could not export: .+/);
    expect(existsSync(nowhere)).toBe(false);
    expect(await exportDialog().isVisible()).toBe(true);
    expect(problems).toEqual([]);
  });

  it("shoots the dialog", async () => {
    await openWindow();
    await newNoteWith("Garden plan", "Plant the tulips");
    // Written before the page loads again.
    await stored("Plant the tulips");
    await shootMatrix(page, {
      name: "export-dialog",
      load: async (_p, lang) => openWindow(lang),
      prepare: async () => {
        await menu("export-all");
        await page.locator(".export-panel").waitFor();
      },
    });
  });
});

describe("the version history dialog", () => {
  it("lists the earlier version, shows it, restores it after asking, and keeps the replaced text", async () => {
    await openWindow();
    await newNoteWith("Garden plan", "Plant the tulips by the north fence");
    await stored("Plant the tulips by the north fence");
    await rewriteBody("Only roses this year");

    await menu("note-history");
    const dialog = historyDialog();
    const items = dialog.locator(".history-item");
    await items.first().waitFor();
    // The newest first: the text before the rewrite (and, older, the note with its title alone).
    expect(await items.first().innerText()).toMatch(/^\w{3} \d{1,2}, \d{4}, \d{2}:\d{2} [AP]M\nSaved on this computer\nGarden plan$/);
    await dialog.getByText("Select a version on the left to read it.").waitFor();
    const restore = dialog.getByRole("button", { name: "Restore", exact: true });
    expect(await restore.isDisabled()).toBe(true);

    await items.first().click();
    expect(await items.first().getAttribute("aria-pressed")).toBe("true");
    expect(await dialog.locator(".history-body").innerText()).toBe("Plant the tulips by the north fence");
    await restore.click();
    const question = page.getByRole("dialog", { name: "Restore this version?" });
    await question.getByText("The title and text become a new edit.", { exact: false }).waitFor();
    await question.getByRole("button", { name: "Restore" }).click();
    await page.locator(".notice", { hasText: "Version restored. The previous text is kept in the history." }).waitFor();
    await dialog.waitFor({ state: "detached" });
    await body().filter({ hasText: "Plant the tulips by the north fence" }).waitFor();

    // The editor's own button opens it too; the text before the restore is the newest entry.
    await page.getByRole("button", { name: "Version history" }).click();
    await items.first().waitFor();
    await items.first().click();
    expect(await dialog.locator(".history-body").innerText()).toBe("Only roses this year");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(problems).toEqual([]);
  });

  it("says so for a note never changed, and opens for no note at all", async () => {
    await openWindow();
    await menu("note-history");
    await page.waitForTimeout(200);
    expect(await historyDialog().count()).toBe(0);
    // Only a title, written into a new empty note: nothing earlier to keep.
    await newNoteWith("Fresh", "");
    await stored("Fresh");
    await menu("note-history");
    await historyDialog().getByText("No earlier versions").waitFor();
    await historyDialog().getByText("They appear when the note is changed on another device or after edits are synced.").waitFor();
    expect(problems).toEqual([]);
  });

  it("shoots the dialog with a version picked", async () => {
    await openWindow();
    await newNoteWith("Garden plan", "Plant the tulips by the north fence.\n\nBulbs, compost and a spade.");
    await stored("Bulbs, compost and a spade.");
    await rewriteBody("Only roses this year, along the south wall.");
    await shootMatrix(page, {
      name: "history-dialog",
      load: async (p, lang) => {
        await openWindow(lang);
        await p.locator(".nl-row").first().click();
        await body().filter({ hasText: "Only roses" }).waitFor();
      },
      prepare: async () => {
        await menu("note-history");
        // By class: the dialog's name is in the page's language.
        await page.locator(".history-dialog .history-item").first().click();
        await page.locator(".history-dialog .history-body").waitFor();
      },
    });
  });
});
