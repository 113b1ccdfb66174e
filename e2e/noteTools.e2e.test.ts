// The writing aids of the main window in Chromium against the test host, all
// by keyboard: the search's words marked in the open note and gone through
// with Enter and Shift+Enter from the search box, the outline, the counts
// under the note and focus mode; with pictures of each for review.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { openAppWindow } from "./appPage";
import { type Browser, launchBrowser } from "./browser";
import { type LanguageName, shootMatrix } from "./screens";
import { menu } from "./settingsPage";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
let problems: string[];

const PLAN_BODY = [
  "# Plans for the year",
  "",
  "The plan is simple: plant the garden in spring.",
  "",
  "## Garden",
  "",
  "Tomatoes by the south wall. Planning takes a weekend.",
  "",
  "## Travel",
  "",
  "A trip to Kazan; the river walk is planned for May. Explain it to nobody.",
].join("\n");

const RU_BODY = ["# План на неделю", "", "Купить ёлку, позвонить маме.", "", "## Дом", "", "Планы по дому: покрасить забор, по плану — в субботу."].join("\n");

beforeAll(async () => {
  host = await startTestHost({ IW_TESTHOST_LANGS: "en-US" });
  browser = await launchBrowser();
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  await openWindow(page, "en");
  await newNoteWith("Plans", PLAN_BODY);
  await newNoteWith("Дела", RU_BODY);
  await newNoteWith("Shopping", "Milk, bread and apples.");
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
});

async function openWindow(p: Page, lang: LanguageName): Promise<void> {
  await openAppWindow(p, host, lang);
}

async function newNoteWith(title: string, body: string): Promise<void> {
  await menu(host, "new-note");
  const field = page.locator(".ed-title");
  await field.waitFor();
  await page.waitForFunction(() => document.activeElement?.classList.contains("ed-title"));
  await page.keyboard.type(title);
  await page.keyboard.press("Enter");
  await page.keyboard.insertText(body);
  // Stored once the text editor is left.
  await page.keyboard.press("Shift+Tab");
  await page.locator(".nl-row", { hasText: title }).waitFor();
}

const footer = (p: Page = page) => p.locator(".ed-footer");
const matchStatus = (p: Page = page) => footer(p).getByRole("status");
const activeClass = () => page.evaluate(() => document.activeElement?.className ?? "");
const current = () => page.locator(".cm-search-current").textContent();

/** Searches from the search box by keyboard and opens the only hit, the focus back in the box. */
async function find(p: Page): Promise<void> {
  await menu(host, "find");
  // The command comes through the host's events.
  await p.waitForFunction(() => (document.activeElement as HTMLInputElement | null)?.type === "search");
}

async function searchAndOpen(p: Page, query: string, title: string): Promise<void> {
  await find(p);
  await p.keyboard.type(query);
  // The hits of the search before stay until the new ones come.
  await p.locator(".nl-row", { hasText: title }).locator("mark").first().waitFor();
  expect(await p.locator(".nl-row").count()).toBe(1);
  await p.keyboard.press("ArrowDown");
  await p.locator(".cm-search-match").first().waitFor();
  await find(p);
}

describe("the search's words in the open note", () => {
  it("are marked in the hit's title and the note, counted, and gone through with Enter and Shift+Enter", async () => {
    await searchAndOpen(page, "plan", "Plans");
    expect(await page.locator(".nl-row .nl-title mark").first().textContent()).toBe("Plans");
    // Every word that begins with the term, whatever its case; "Explain" does not.
    expect(await page.locator(".cm-search-match").allTextContents()).toEqual(["Plans", "plan", "plant", "Planning", "planned"]);
    await expect.poll(() => matchStatus().textContent()).toBe("5 matches");

    await page.keyboard.press("Enter");
    await expect.poll(() => matchStatus().textContent()).toBe("1 of 5 matches");
    expect(await current()).toBe("Plans");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await expect.poll(() => matchStatus().textContent()).toBe("3 of 5 matches");
    expect(await current()).toBe("plant");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.press("Shift+Enter");
    // Round from the first to the last.
    await expect.poll(() => matchStatus().textContent()).toBe("5 of 5 matches");
    expect(await activeClass()).toContain("search");

    // The preview marks the same words.
    await menu(host, "toggle-preview");
    const frame = page.frameLocator(".pv-frame");
    await expect.poll(() => frame.locator("mark").count()).toBe(5);
    await page.keyboard.press("Enter");
    await expect.poll(() => matchStatus().textContent()).toBe("1 of 5 matches");
    await menu(host, "toggle-preview");

    // Clearing the search takes the marks and the count away.
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".cm-search-match").count()).toBe(0);
    expect(await matchStatus().count()).toBe(0);
    expect(problems).toEqual([]);
  });

  it("keep their count while a long note is typed in, before and after the whole note was counted", async () => {
    // Longer than one slice of the whole-note pass.
    await newNoteWith("Harvest log", Array.from({ length: 300 }, () => "harvest the field, ".repeat(4).trim()).join("\n"));
    await searchAndOpen(page, "harvest", "Harvest log");
    await page.locator(".cm-content").focus();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" harvest");
    await expect.poll(() => matchStatus().textContent(), { timeout: 10_000 }).toBe("1201 matches");
    await page.keyboard.press("Control+Home");
    for (let i = 0; i < "harvest ".length; i++) await page.keyboard.press("Delete");
    await page.keyboard.type("field ");
    await expect.poll(() => matchStatus().textContent(), { timeout: 10_000 }).toBe("1200 matches");
    expect(await page.locator(".cm-line").first().textContent()).toBe("field the field, harvest the field, harvest the field, harvest the field,");
    await find(page);
    await page.keyboard.press("Escape");
  });

  it("fold ё and case as the list's search does", async () => {
    await searchAndOpen(page, "елк", "Дела");
    expect(await page.locator(".cm-search-match").allTextContents()).toEqual(["ёлку"]);
    await page.keyboard.press("Escape");
  });
});

describe("the outline", () => {
  it("lists the headings and moves the caret to the one chosen by keyboard", async () => {
    await searchAndOpen(page, "garden", "Plans");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Outline" }).focus();
    await page.keyboard.press("Enter");
    const outline = page.getByRole("menu");
    await outline.waitFor();
    expect((await outline.getByRole("menuitem").allTextContents()).map((t) => t.trim())).toEqual(["Plans for the year", "Garden", "Travel"]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await outline.waitFor({ state: "detached" });
    expect(await activeClass()).toContain("cm-content");
    await page.keyboard.type("X");
    await expect.poll(() => page.locator(".cm-line", { hasText: "## Travel" }).first().textContent()).toBe("X## Travel");
    await page.keyboard.press("Backspace");

    // In the preview the chosen heading comes to the top of the pane, as far as it scrolls.
    await menu(host, "toggle-preview");
    await page.frameLocator(".pv-frame").locator("h2").first().waitFor();
    await page.getByRole("button", { name: "Outline" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Travel" }).waitFor();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toBe("preview-wrap");
    const place = await page.evaluate(() => {
      const frame = document.querySelector(".pv-frame") as HTMLIFrameElement;
      const heading = frame.contentDocument!.querySelectorAll("h2")[1]!;
      const pane = document.querySelector(".ed-scroll")!;
      const top = frame.getBoundingClientRect().top + heading.getBoundingClientRect().top - pane.getBoundingClientRect().top;
      return { top, atEnd: Math.abs(pane.scrollTop - (pane.scrollHeight - pane.clientHeight)) <= 1, height: pane.clientHeight };
    });
    expect(place.atEnd || Math.abs(place.top - 56) < 4).toBe(true);
    expect(place.top).toBeGreaterThanOrEqual(0);
    expect(place.top).toBeLessThan(place.height);
    await menu(host, "toggle-preview");
  });
});

describe("the outline beside the note on a wide window", () => {
  it("follows the caret and the text, goes to a heading by keyboard, and folds away with the header's button", async () => {
    await page.setViewportSize({ width: 1440, height: 900 });
    try {
      await searchAndOpen(page, "garden", "Plans");
      await page.keyboard.press("Escape");
      const panel = page.getByRole("navigation", { name: "Outline" });
      const items = panel.getByRole("button");
      await expect.poll(() => items.allTextContents()).toEqual(["Plans for the year", "Garden", "Travel"]);
      const marked = () => panel.locator('[aria-current="location"]').textContent();

      // The mark moves with the caret, and a heading typed in joins the list.
      await page.locator(".ed-body .cm-content").focus();
      await page.keyboard.press("Control+End");
      await expect.poll(marked).toBe("Travel");
      await page.keyboard.type("\n\n### Trains");
      await expect.poll(() => items.allTextContents()).toEqual(["Plans for the year", "Garden", "Travel", "Trains"]);
      await expect.poll(marked).toBe("Trains");

      // One tab stop, on the caret's heading; the arrows go up the list and Enter puts the caret there.
      await page.keyboard.press("Control+Home");
      await expect.poll(marked).toBe("Plans for the year");
      await items.first().focus();
      await page.keyboard.press("End");
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("Enter");
      expect(await activeClass()).toContain("cm-content");
      await page.keyboard.type("X");
      await expect.poll(() => page.locator(".cm-line", { hasText: "## Travel" }).first().textContent()).toBe("X## Travel");
      await page.keyboard.press("Backspace");
      await page.keyboard.press("Control+End");
      for (let i = 0; i < "\n\n### Trains".length; i++) await page.keyboard.press("Backspace");

      const toggle = page.locator(".ed-header").getByRole("button", { name: "Outline" });
      expect(await toggle.getAttribute("aria-pressed")).toBe("true");
      await toggle.click();
      await panel.waitFor({ state: "detached" });
      expect(await toggle.getAttribute("aria-pressed")).toBe("false");
      await toggle.click();
      await panel.waitFor();

      // Below 1400 px the button opens the menu of headings instead.
      await page.setViewportSize({ width: 1300, height: 900 });
      await panel.waitFor({ state: "detached" });
      expect(await toggle.getAttribute("aria-haspopup")).toBe("menu");
    } finally {
      await page.setViewportSize({ width: 1180, height: 760 });
    }
  });
});

describe("the counts under the note", () => {
  it("give the note's words and characters, and the selection's", async () => {
    await searchAndOpen(page, "milk", "Shopping");
    await page.keyboard.press("Escape");
    await expect.poll(() => footer().locator(".ed-counts").textContent()).toBe("4 words · 23 characters · 1 min read");
    await page.locator(".ed-body .cm-content").focus();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Shift+End");
    await expect.poll(() => footer().locator(".ed-counts").textContent()).toBe("Selected: 4 words, 23 characters");
  });
});

describe("focus mode", () => {
  it("hides the sidebar and the list on Shift+Ctrl+F and ends on Escape after the editor's own, keeping the column widths", async () => {
    await page.locator(".ed-body .cm-content").focus();
    const listWidth = await page.locator(".col-list").evaluate((e) => e.getBoundingClientRect().width);
    await page.keyboard.press("Shift+Control+F");
    await page.getByRole("status").filter({ hasText: "Focus mode. Press Esc to leave it." }).waitFor();
    expect(await page.locator(".col-list").isVisible()).toBe(false);
    expect(await page.locator(".col-side").count()).toBe(0);
    expect(await activeClass()).toContain("cm-content");
    // The first Escape is the editor's own: it lets go of the selected line.
    await page.keyboard.press("Escape");
    expect(await page.locator(".focus-mode").count()).toBe(1);
    await page.keyboard.press("Escape");
    await page.locator(".col-list").waitFor();
    expect(await page.locator(".col-list").evaluate((e) => e.getBoundingClientRect().width)).toBe(listWidth);
    expect(await page.locator(".col-side").count()).toBe(1);
  });

  it("keeps the caret's line at 40 % of the pane while typing", async () => {
    await searchAndOpen(page, "garden", "Plans");
    await page.keyboard.press("Escape");
    await page.locator(".ed-body .cm-content").focus();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Shift+Control+F");
    await page.locator(".focus-mode").waitFor();
    const caretAt = () =>
      page.evaluate(() => {
        const pane = document.querySelector(".ed-scroll")!.getBoundingClientRect();
        const caret = document.querySelector(".cm-cursor")!.getBoundingClientRect();
        return (caret.top - pane.top) / pane.height;
      });
    const offMark = async () => Math.abs((await caretAt()) - 0.4);
    let enters = 0;
    const enter = async () => {
      await page.keyboard.press("Enter");
      enters += 1;
    };
    const inBand = async (typing: boolean) => {
      try {
        await expect.poll(async () => (typing && (await enter()), offMark()), { timeout: 15_000 }).toBeLessThan(0.05);
      } catch (failure) {
        const state = await page.evaluate(() => {
          const pane = document.querySelector(".ed-scroll")!;
          return {
            reducedMotion: matchMedia("(prefers-reduced-motion: reduce)").matches,
            focusMode: document.querySelectorAll(".focus-mode").length,
            scroll: [pane.scrollTop, pane.scrollHeight, pane.clientHeight],
          };
        });
        throw new Error(`the caret is at ${await caretAt()} of the pane after ${enters} lines: ${JSON.stringify(state)}`, { cause: failure });
      }
    };
    // Enough lines above the caret for the pane to scroll that far. Focus mode sets
    // the editor up once it has drawn, so the first keys may come before that.
    for (let i = 0; i < 20; i++) await enter();
    await inBand(true);
    // And there it stays while the typing goes on, once the editor's next frame has scrolled.
    for (let i = 0; i < 5; i++) await enter();
    await inBand(false);
    await page.keyboard.press("Escape");
    for (let i = 0; i < enters; i++) await page.keyboard.press("Backspace");
    expect(problems).toEqual([]);
  });
});

describe("pictures of the writing aids", () => {
  const load = async (p: Page, lang: LanguageName) => {
    await openWindow(p, lang);
  };

  it("shoots the marks, the outline and focus mode in both themes and languages", async () => {
    const ru = async (p: Page) => (await p.evaluate(() => document.documentElement.lang)) === "ru";
    const searchIn = async (p: Page) => ((await ru(p)) ? searchAndOpen(p, "пла", "Дела") : searchAndOpen(p, "plan", "Plans"));
    await shootMatrix(page, {
      name: "note-search-marks",
      load,
      prepare: async (p) => {
        await searchIn(p);
        await p.keyboard.press("Enter");
        await p.keyboard.press("Enter");
      },
    });
    await shootMatrix(page, {
      name: "note-outline",
      load,
      // Beside the note on the wide window, in the header's menu on the narrow one.
      prepare: async (p, width) => {
        await searchIn(p);
        await p.keyboard.press("Escape");
        // The list is back to its view once the cleared search has settled.
        await p.locator(".nl-row mark").first().waitFor({ state: "detached" });
        if (width === "wide") {
          await p.locator(".ed-outline-item").nth(1).focus();
          return;
        }
        await p.getByRole("button", { name: /Outline|Оглавление/ }).focus();
        await p.keyboard.press("Enter");
        await p.getByRole("menu").waitFor();
      },
    });
    await shootMatrix(page, {
      name: "note-focus-mode",
      load,
      prepare: async (p) => {
        await searchIn(p);
        await p.keyboard.press("Escape");
        await p.locator(".ed-body .cm-content").focus();
        await p.keyboard.press("Shift+Control+F");
        await p.locator(".focus-mode").waitFor();
      },
    });
    expect(problems).toEqual([]);
  });
});
