// Dialogs, context menus and notices by keyboard and pointer, in Chromium,
// inside the real application context against the test host.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";
import { storePrefs } from "./appPage";
import { buildGallery, openGallery, serveGallery } from "./gallery";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
let problems: string[] = [];

beforeAll(async () => {
  [host] = await Promise.all([startTestHost(), buildGallery()]);
  browser = await launchBrowser();
  await serveGallery(browser.context, host);
  page = await browser.context.newPage();
  page.on("pageerror", (e) => problems.push(e.message));
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
});

beforeEach(async () => {
  problems = [];
  await page.setViewportSize({ width: 1180, height: 760 });
  await openGallery(page, host);
});

/** A short description of what has the focus. */
const focused = (p: Page) =>
  p.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return "body";
    const label = (e as HTMLInputElement).labels?.[0]?.textContent;
    return (e.getAttribute("aria-label") ?? label ?? e.textContent ?? e.tagName).trim();
  });

const inTopDialog = (p: Page) =>
  p.evaluate(() => {
    const frames = document.querySelectorAll(".modal");
    return frames[frames.length - 1]?.contains(document.activeElement) ?? false;
  });

const launcher = (name: string) => page.locator(`[data-demo=${name}] button`);
const rows = () => page.locator(".gallery-row");

describe("dialogs", () => {
  it("stack: Escape closes only the confirmation, and each returns the focus to what opened it", async () => {
    await launcher("settings").focus();
    await page.keyboard.press("Enter");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    expect(await inTopDialog(page)).toBe(true);

    const emptyTrash = settings.getByRole("button", { name: "Empty Trash" });
    await emptyTrash.focus();
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("alertdialog", { name: "Empty Trash?" });
    await confirm.waitFor();
    expect(await focused(page)).toBe("Cancel");
    // The dialog below is inert now, like the rest of the window.
    expect(await settings.evaluate((e) => e.closest("[inert]") !== null)).toBe(true);

    await page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });
    expect(await settings.isVisible()).toBe(true);
    expect(await focused(page)).toBe("Empty Trash");

    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    expect(await focused(page)).toBe("Settings");
    expect(await page.locator("[inert]").count()).toBe(0);

    // Confirming closes both at once: the focus still finds its way home.
    await page.keyboard.press("Enter");
    await settings.waitFor();
    await settings.getByRole("button", { name: "Empty Trash" }).click();
    await confirm.getByRole("button", { name: "Empty Trash" }).click();
    await settings.waitFor({ state: "detached" });
    expect(await page.getByRole("alertdialog").count()).toBe(0);
    expect(await focused(page)).toBe("Settings");
    expect(problems).toEqual([]);
  });

  it("keep Tab and the mouse inside while open", async () => {
    await launcher("pin").click();
    const dialog = page.getByRole("dialog", { name: "Turn on PIN lock" });
    await dialog.waitFor();
    expect(await focused(page)).toBe("PIN");

    // Forward through every stop and around, and back over the start.
    const seen: string[] = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      expect(await inTopDialog(page)).toBe(true);
      seen.push(await focused(page));
    }
    // The confirm button is disabled until both fields hold text.
    expect(seen).toEqual(["Repeat PIN", "Cancel", "Close", "PIN", "Repeat PIN", "Cancel"]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    expect(await focused(page)).toBe("Close");

    // The pointer cannot reach the window behind: a press there lands on the
    // dimmed background, which closes the dialog and does nothing else.
    const behind = page.locator("[data-demo=notices] button").first();
    const box = (await behind.boundingBox())!;
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x!, y!)?.closest("#app") !== null,
      [box.x + box.width / 2, box.y + box.height / 2],
    );
    expect(hit).toBe(false);
    await page.mouse.click(8, 8);
    await dialog.waitFor({ state: "detached" });
    expect(await page.locator(".notice").count()).toBe(0);
  });

  it("put a dangerous confirmation's focus on Cancel, so Enter does not confirm", async () => {
    const first = await rows().first().textContent();
    await rows().first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Move to Trash" }).click();
    const confirm = page.getByRole("alertdialog", { name: `Move notebook “${first}” to Trash?` });
    await confirm.waitFor();
    expect(await focused(page)).toBe("Cancel");
    await page.keyboard.press("Enter");
    await confirm.waitFor({ state: "detached" });
    expect(await rows().allTextContents()).toContain(first);
  });

  it("confirm once however fast the confirm button is pressed twice", async () => {
    await launcher("restore").click();
    const confirm = page.getByRole("dialog", { name: "Restore this version?" });
    expect(await focused(page)).toBe("Restore");
    await confirm.getByRole("button", { name: "Restore" }).evaluate((button: HTMLButtonElement) => {
      button.click();
      button.click();
    });
    await confirm.waitFor({ state: "detached" });
    await page.getByRole("status").filter({ hasText: "Version restored" }).waitFor();
    expect(await page.locator(".notice").count()).toBe(1);
    expect(await focused(page)).toBe("Restore this version?");
  });

  it("prompt: text selected, blank refused, Enter saves, and the list follows the change", async () => {
    await rows().first().focus();
    await page.keyboard.press("Shift+F10");
    await page.keyboard.press("Enter"); // Rename, the first item
    const prompt = page.getByRole("dialog", { name: "Rename" });
    await prompt.waitFor();
    const field = prompt.getByRole("textbox", { name: "Notebook name" });
    const selected = await field.evaluate((e: HTMLInputElement) => e.value.slice(e.selectionStart!, e.selectionEnd!));
    expect(selected).toBe(await field.inputValue());

    await page.keyboard.type("   ");
    expect(await prompt.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await page.keyboard.press("Enter");
    expect(await prompt.isVisible()).toBe(true);

    await page.keyboard.type("  Archive 2026 ");
    await page.keyboard.press("Enter");
    await prompt.waitFor({ state: "detached" });
    await rows().filter({ hasText: /^Archive 2026$/ }).waitFor();
    expect(await focused(page)).toBe("Archive 2026");
  });

  it("form: says what went wrong in place, clears it on typing, and counts the seconds of a slow submit", async () => {
    await launcher("pin").click();
    const form = page.getByRole("dialog", { name: "Turn on PIN lock" });
    await page.keyboard.type("1234");
    await page.keyboard.press("Tab");
    await page.keyboard.type("1243");
    await page.keyboard.press("Enter");
    const alert = form.getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe("PINs don’t match, try again");
    await page.keyboard.press("Backspace");
    await alert.waitFor({ state: "detached" });
    await page.keyboard.press("Escape");
    await form.waitFor({ state: "detached" });

    await launcher("signin").click();
    const signin = page.getByRole("dialog", { name: "Sign in" });
    expect(await signin.getByRole("button", { name: "Sign in" }).isDisabled()).toBe(true);
    await page.keyboard.type("anna@example.invalid");
    await page.keyboard.press("Tab");
    await page.keyboard.type("correct horse");
    // The code field is optional: the button is ready without it.
    expect(await signin.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);
    await page.keyboard.press("Enter");
    await signin.getByRole("button", { name: "Working…", exact: true }).waitFor();
    await signin.getByText("Setting up encryption, this takes a few seconds.").waitFor();
    expect(await signin.getByRole("textbox", { name: "Email" }).isDisabled()).toBe(true);
    expect(await signin.getByRole("button", { name: "Cancel" }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Enter"); // a second submit while running is ignored
    await signin.getByRole("button", { name: "Working… 1 s" }).waitFor();
    await signin.getByRole("alert").filter({ hasText: "Wrong password" }).waitFor();
    expect(await signin.getByRole("textbox", { name: "Email" }).isEnabled()).toBe(true);
    expect(await focused(page)).toBe("Email");
  });
});

describe("context menus", () => {
  it("move by arrows, Home and End, and Escape gives the focus back to the row", async () => {
    const row = rows().nth(1);
    await row.focus();
    await page.keyboard.press("Shift+F10");
    await page.getByRole("menu").waitFor();
    expect(await focused(page)).toBe("RenameF2");
    const steps: [string, string][] = [
      ["ArrowDown", "New notebook inside"],
      ["ArrowDown", "Move to Trash"],
      ["ArrowDown", "RenameF2"],
      ["ArrowUp", "Move to Trash"],
      ["Home", "RenameF2"],
      ["End", "Move to Trash"],
    ];
    for (const [key, item] of steps) {
      await page.keyboard.press(key);
      expect(await focused(page), key).toBe(item);
    }
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    expect(await focused(page)).toBe(await row.textContent());

    await page.keyboard.press("ContextMenu");
    await page.getByRole("menu").waitFor();
    expect(await page.getByRole("menu").count()).toBe(1);
    await page.keyboard.press("Tab");
    await page.getByRole("menu").waitFor({ state: "detached" });
    expect(await focused(page)).toBe(await row.textContent());
  });

  it("show check marks for checked items and run the chosen one after closing", async () => {
    expect(await launcher("sort").getAttribute("aria-expanded")).toBe("false");
    await launcher("sort").click();
    const menu = page.getByRole("menu", { name: "Sort" });
    await menu.waitFor();
    expect(await launcher("sort").getAttribute("aria-expanded")).toBe("true");
    const checked = await menu.locator("[aria-checked=true]").allTextContents();
    expect(checked).toEqual(["By date modified"]);
    expect(await menu.locator(".menu-check svg").count()).toBe(1);
    await menu.getByRole("menuitemcheckbox", { name: "By title" }).click();
    await menu.waitFor({ state: "detached" });
    await launcher("sort").click();
    expect(await page.getByRole("menu").locator("[aria-checked=true]").allTextContents()).toEqual(["By title"]);
    // A press elsewhere closes it.
    await page.mouse.click(5, 5);
    await page.getByRole("menu").waitFor({ state: "detached" });
  });

  it("shift to keep 8 px from the window's right and bottom edges", async () => {
    // A right click at the very corner, as a row there would get it.
    await rows()
      .first()
      .evaluate((row) =>
        row.dispatchEvent(new MouseEvent("contextmenu", { clientX: 1178, clientY: 758, bubbles: true, cancelable: true })),
      );
    const box = (await page.getByRole("menu").boundingBox())!;
    expect(box.x + box.width).toBeCloseTo(1180 - 8, 0);
    expect(box.y + box.height).toBeCloseTo(760 - 8, 0);
    // Scrolling the page closes it.
    await page.mouse.wheel(0, 200);
    await page.getByRole("menu").waitFor({ state: "detached" });
  });

  it("trash a notebook by pointer, with Undo in the notice bringing it back", async () => {
    const title = (await rows().last().textContent())!;
    await rows().last().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Move to Trash" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Move to Trash" }).click();
    const notice = page.getByRole("status").filter({ hasText: `Notebook “${title}” moved to Trash` });
    await notice.waitFor();
    await rows().filter({ hasText: title }).waitFor({ state: "detached" });
    await notice.getByRole("button", { name: "Undo" }).click();
    await notice.waitFor({ state: "detached" });
    await rows().filter({ hasText: title }).waitFor();
  });
});

describe("the page as a desktop window", () => {
  it("shows no browser menu, drags nothing out and selects no chrome text", async () => {
    const outcome = await page.evaluate(() => {
      const button = document.querySelector(".gallery-card .btn")!;
      const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      button.dispatchEvent(menu);
      const drag = new DragEvent("dragstart", { bubbles: true, cancelable: true });
      document.querySelector(".gallery-icons svg")!.dispatchEvent(drag);
      const fieldDrag = new DragEvent("dragstart", { bubbles: true, cancelable: true });
      document.querySelector(".text-input")!.dispatchEvent(fieldDrag);
      return {
        menuBlocked: menu.defaultPrevented,
        dragBlocked: drag.defaultPrevented,
        fieldDragBlocked: fieldDrag.defaultPrevented,
        chromeSelect: getComputedStyle(button).userSelect,
        fieldSelect: getComputedStyle(document.querySelector(".text-input")!).userSelect,
        overscroll: getComputedStyle(document.documentElement).overscrollBehaviorY,
      };
    });
    expect(outcome).toEqual({
      menuBlocked: true,
      dragBlocked: true,
      fieldDragBlocked: false,
      chromeSelect: "none",
      fieldSelect: "text",
      overscroll: "none",
    });
  });
});

describe("notices by keyboard", () => {
  it("give the focus back to where it came from when their action ran", async () => {
    const undoLauncher = page.locator("[data-demo=notices] button").nth(1);
    await undoLauncher.focus();
    await page.keyboard.press("Enter");
    const undo = page.locator(".notice").getByRole("button", { name: "Undo" });
    await undo.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("status").filter({ hasText: "restored" }).first().waitFor();
    await undo.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement !== document.body);
    expect(await focused(page)).toBe("Undo");
    expect(await undoLauncher.evaluate((e) => e === document.activeElement)).toBe(true);
  });
});

describe("controls", () => {
  it("move a segmented control's choice with the arrow keys, one tab stop for the group", async () => {
    const group = page.getByRole("radiogroup", { name: "Note" });
    await group.getByRole("radio", { name: "Edit" }).focus();
    await page.keyboard.press("ArrowRight");
    expect(await group.getByRole("radio", { checked: true }).textContent()).toBe("Preview");
    expect(await focused(page)).toBe("Preview");
    await page.keyboard.press("ArrowRight"); // wraps
    expect(await focused(page)).toBe("Edit");
    await page.keyboard.press("End");
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("Here");
  });

  it("show the label as tooltip with the shortcut, and keep the focus where it was on a keep-focus press", async () => {
    const newNote = page.getByRole("button", { name: "New note" }).nth(1);
    expect(await newNote.getAttribute("title")).toBe("New note (Ctrl+N)");
    const field = page.getByRole("textbox", { name: "Email" });
    await field.focus();
    await page.getByRole("button", { name: "Bold" }).click();
    expect(await focused(page)).toBe("Email");
    expect(await page.getByRole("button", { name: "Bold" }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("notices", () => {
  it("keep the last three, last 3.5 s plain and 8 s with Undo, and an error stays while hovered", async () => {
    await page.clock.install();
    await openGallery(page, host);
    const [plain, undo, error] = await page.locator("[data-demo=notices] button").all();
    for (let i = 0; i < 4; i++) await plain!.click();
    expect(await page.locator(".notice").count()).toBe(3);
    await page.clock.runFor(3600);
    expect(await page.locator(".notice").count()).toBe(0);

    await undo!.click();
    await plain!.click();
    await page.clock.runFor(3600);
    expect(await page.locator(".notice").allTextContents()).toEqual(["Notebook “Travel plans” moved to TrashUndo"]);
    await page.clock.runFor(4500);
    expect(await page.locator(".notice").count()).toBe(0);

    await error!.click();
    const alert = page.getByRole("alert").filter({ hasText: "Could not save: database is locked" });
    await alert.hover();
    await page.clock.runFor(20_000);
    expect(await alert.isVisible()).toBe(true);
    await page.mouse.move(5, 5);
    await page.clock.runFor(7100);
    expect(await alert.count()).toBe(0);
  });
});

interface Probe {
  calls: string[];
  hooks: { onApplied(): void; onConflict(): void };
  repo: { createNotebook(title: string): Promise<unknown> };
}
declare global {
  interface Window {
    galleryProbe: Probe;
  }
}

describe("the application context", () => {
  it("tells sync about local changes and the foreground, and re-queries when sync applied changes", async () => {
    expect(await page.evaluate(() => window.galleryProbe.calls)).toEqual(["foreground true"]);

    await rows().first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await page.keyboard.type("Renamed by hand");
    await page.keyboard.press("Enter");
    await rows().filter({ hasText: "Renamed by hand" }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
    expect(await page.evaluate(() => window.galleryProbe.calls)).toEqual([
      "foreground true",
      "localChanged",
      "foreground true",
    ]);

    // A change that arrives without a bump shows once sync says it applied changes.
    await page.evaluate(() => window.galleryProbe.repo.createNotebook("Arrived from the phone"));
    await page.waitForTimeout(200);
    expect(await rows().filter({ hasText: "Arrived from the phone" }).count()).toBe(0);
    await page.evaluate(() => window.galleryProbe.hooks.onApplied());
    await rows().filter({ hasText: "Arrived from the phone" }).waitFor();
  });

  it("tells of conflict copies with the mark of the interface language", async () => {
    await page.evaluate(() => window.galleryProbe.hooks.onConflict());
    await page.getByRole("status").filter({ hasText: "with “(conflict)” at the end of its title." }).waitFor();
    await page.getByRole("combobox", { name: "Language" }).first().selectOption("ru");
    await page.evaluate(() => window.galleryProbe.hooks.onConflict());
    await page.getByRole("status").filter({ hasText: "«(конфликт)»" }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ru");
    // Back to English for the tests after this one: the choice is stored.
    await page.getByRole("combobox", { name: "Язык" }).first().selectOption("system");
  });

  it("takes the stored theme over the system's, and follows the system again when asked to", async () => {
    await page.emulateMedia({ colorScheme: "light" });
    await storePrefs(host, { theme: "dark" });
    await openGallery(page, host);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await page.getByRole("combobox", { name: "Theme" }).first().selectOption("system");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    // Live, without a reload: the change arrives with the next frame.
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("lets only a layer that stays usable when locked answer keys while locked", async () => {
    await launcher("settings").click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    await page.evaluate(() => document.documentElement.classList.add("locked"));
    await page.keyboard.press("Escape");
    expect(await settings.isVisible()).toBe(true);
    await page.evaluate(() => document.documentElement.classList.remove("locked"));
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
  });
});
