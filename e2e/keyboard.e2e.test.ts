// The window by keyboard alone in Chromium against the test host: the
// command palette and note switcher, the shortcuts window, F6 round the
// panes and Delete in the list; with pictures of the palette and the
// shortcuts window.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { KEYMAP, chordText } from "../ui/keys/keymap";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { openAppWindow } from "./appPage";
import { type AxeFinding, axeFindings } from "./axe";
import { type Browser, launchBrowser } from "./browser";
import { type LanguageName, shootMatrix } from "./screens";
import { hostCall } from "./settingsPage";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  browser = await launchBrowser();
  host = await startTestHost({ IW_TESTHOST_LANGS: "en-US" });
  page = await browser.context.newPage();
  problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  await openWindow();
  await newNoteWith("Garden plan", "Plant the tulips by the north fence.");
  await newNoteWith("Trip to Kazan", "Tickets and the hotel near the Kremlin.");
  await newNoteWith("Рецепт борща", "Свёкла, капуста, морковь. Начать с бульона.");
  await page.locator(".nl-pane [data-id]", { hasText: "Свёкла" }).waitFor();
}, 120_000);

afterAll(async () => {
  await page?.close();
  await host?.stop();
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
});

const palette = () => page.getByRole("dialog", { name: "Type a command or a note title" });
const options = () => palette().getByRole("option");
const titleField = () => page.getByRole("textbox", { name: "Title" });
const focusedPane = () =>
  page.evaluate(() => {
    const col = document.activeElement?.closest(".main-grid > .col");
    return col ? [...col.classList].find((name) => name.startsWith("col-")) : null;
  });

async function openWindow(lang: LanguageName = "en"): Promise<void> {
  await openAppWindow(page, host, lang);
}

async function newNoteWith(title: string, body: string): Promise<void> {
  await hostCall(host, "/control/menu", "new-note");
  await titleField().waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Title");
  await page.keyboard.type(title);
  await page.keyboard.press("Enter");
  await page.locator(".ed-body .cm-content").waitFor();
  await page.keyboard.type(body);
}

async function openPalette(): Promise<void> {
  await page.keyboard.press("Control+P");
  await palette().waitFor();
}

describe("the command palette", () => {
  it("runs a menu command found by its label, with the arrow keys and Enter", async () => {
    await page.locator(".nl-row").first().focus();
    await openPalette();
    const field = palette().getByRole("combobox");
    expect(await field.evaluate((element) => element === document.activeElement)).toBe(true);
    // Every command but Undo and Redo, in the menu's order.
    expect((await options().allTextContents())[0]).toBe("Settings…Ctrl+,");
    await page.keyboard.type("noteb");
    await expect.poll(() => options().allTextContents()).toEqual(["New NotebookShift+Ctrl+N"]);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "New notebook" }).waitFor();
    expect(await palette().count()).toBe(0);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "New notebook" }).waitFor({ state: "detached" });
  });

  it("opens a note found by its title and puts the focus into its text", async () => {
    await openPalette();
    await page.keyboard.type("kaz");
    await options().filter({ hasText: "Trip to Kazan" }).waitFor();
    // The arrows go round: up from the first option is the last.
    await page.keyboard.press("ArrowUp");
    const selected = palette().locator('[role="option"][aria-selected="true"]');
    expect(await selected.textContent()).toBe("Trip to Kazan");
    const active = await palette().getByRole("combobox").getAttribute("aria-activedescendant");
    expect(await selected.getAttribute("id")).toBe(active);
    await page.keyboard.press("Enter");
    await expect.poll(() => titleField().inputValue()).toBe("Trip to Kazan");
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest(".ed-body"))).toBe(true);
  });

  it("finds notes with ё typed as е, says when nothing matches, and hands the focus back on Escape", async () => {
    await page.locator(".nl-row").first().focus();
    await openPalette();
    await page.keyboard.type("свекла");
    await options().filter({ hasText: "Рецепт борща" }).waitFor();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("qqzzxx");
    await palette().getByText("Nothing found").waitFor();
    await page.keyboard.press("Escape");
    await palette().waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.classList.contains("nl-row"))).toBe(true);
  });
});

describe("the keyboard shortcuts window", () => {
  it("opens on Shift+Ctrl+/ and lists every key of the table with its keys as the menu writes them", async () => {
    await page.keyboard.press("Control+Shift+Slash");
    const window = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await window.waitFor();
    const rows = await window.locator(".keys-row").evaluateAll((elements) =>
      elements.map((element) => ({
        id: (element as HTMLElement).dataset.key,
        chords: [...element.querySelectorAll("kbd")].map((kbd) => kbd.textContent),
      })),
    );
    expect(rows.sort((a, b) => a.id!.localeCompare(b.id!))).toEqual(
      KEYMAP.map((b) => ({ id: b.id, chords: b.chords.map(chordText) })).sort((a, b) => a.id.localeCompare(b.id)),
    );
    await window.getByText("New Note", { exact: true }).waitFor();
    // The window's own keys do not open a second one over it.
    await page.keyboard.press("Control+P");
    expect(await palette().count()).toBe(0);
    await page.keyboard.press("Escape");
    await window.waitFor({ state: "detached" });
  });
});

describe("the keyboard between the panes", () => {
  it("goes sidebar, list, note and round with F6, back with Shift+F6", async () => {
    await page.locator(".nl-row").first().focus();
    const seen: (string | null | undefined)[] = [];
    for (const key of ["F6", "F6", "F6", "Shift+F6", "Shift+F6"]) {
      await page.keyboard.press(key);
      seen.push(await focusedPane());
    }
    expect(seen).toEqual(["col-editor", "col-side", "col-list", "col-side", "col-editor"]);
    // The sidebar takes the focus on its selected row, the list on its cursor row.
    await page.keyboard.press("F6");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-current"))).not.toBeNull();
    await page.keyboard.press("F6");
    expect(await page.evaluate(() => document.activeElement?.classList.contains("nl-row"))).toBe(true);
  });

  it("opens a note from the list with the focus where the way of opening puts it", async () => {
    const row = (title: string) => page.locator(".nl-row", { hasText: title });
    const focusAt = () =>
      page.evaluate(() => {
        const at = document.activeElement;
        if (at?.classList.contains("nl-row")) return "list";
        if (at?.closest(".ed-body")) return "text";
        return at?.getAttribute("aria-label") ?? null;
      });
    // The focus is placed after the note has loaded and its text editor exists.
    const settled = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50))));

    const titles = ["Рецепт борща", "Trip to Kazan", "Garden plan"];
    const notShown = async () => {
      const shown = (await titleField().count()) > 0 ? await titleField().inputValue() : null;
      return titles.find((title) => title !== shown)!;
    };

    const clicked = await notShown();
    // From the editor: a click while a list row holds the focus does not always hand it over yet.
    await titleField().focus();
    await row(clicked).click();
    await expect.poll(() => titleField().inputValue()).toBe(clicked);
    await expect.poll(focusAt, { timeout: 5000 }).toBe("text");

    // The arrow keys open the neighbour and leave the focus in the list.
    await row("Trip to Kazan").focus();
    await page.keyboard.press(clicked === "Рецепт борща" ? "ArrowDown" : "ArrowUp");
    await expect.poll(() => titleField().inputValue()).not.toBe(clicked);
    await page.locator(".ed-body .cm-content").waitFor();
    await settled();
    expect(await focusAt()).toBe("list");

    // Enter on a row that is not open opens it with the focus in its text.
    const entered = await notShown();
    await row(entered).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => titleField().inputValue()).toBe(entered);
    await expect.poll(focusAt, { timeout: 5000 }).toBe("text");
  });

  it("moves the list's note to the Trash on Delete, with Undo in the notice", async () => {
    const row = page.locator(".nl-row", { hasText: "Garden plan" });
    await row.focus();
    await page.keyboard.press("Delete");
    await row.waitFor({ state: "detached" });
    const notice = page.locator(".notice", { hasText: "Note moved to Trash" });
    await notice.getByRole("button", { name: "Undo" }).click();
    await row.waitFor();
    expect(problems).toEqual([]);
  });
});

describe("pictures of the keyboard windows", () => {
  it("shoots the palette with commands and notes, and the shortcuts window, with no serious accessibility findings", async () => {
    const findings: Record<string, AxeFinding[]> = {};
    const inspect = (name: string) => async (p: Page, shot: { theme: string; lang: string; width: string }) => {
      if (shot.lang !== "en" || shot.width !== "wide") return;
      const found = await axeFindings(p);
      if (found.length > 0) findings[`${name} ${shot.theme}`] = found;
    };
    let shown: LanguageName = "en";
    await shootMatrix(page, {
      name: "command-palette",
      load: (_, lang) => {
        shown = lang;
        return openWindow(lang);
      },
      prepare: async () => {
        await page.locator(".nl-row").first().focus();
        await page.keyboard.press("Control+P");
        await page.locator(".palette").waitFor();
        await page.keyboard.type(shown === "ru" ? "н" : "n");
        await page.locator(".palette-note").first().waitFor();
      },
      inspect: inspect("command-palette"),
    });
    await shootMatrix(page, {
      name: "shortcuts-window",
      load: (_, lang) => openWindow(lang),
      prepare: async () => {
        await page.locator(".nl-row").first().focus();
        await page.keyboard.press("Control+Shift+Slash");
        await page.locator(".keys-window").waitFor();
      },
      inspect: inspect("shortcuts-window"),
    });
    expect(findings).toEqual({});
    expect(problems).toEqual([]);
  });
});
