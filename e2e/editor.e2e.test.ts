// The note editor in Chromium, in the real application context against the
// test host: typing reaches the store, the formatting bar leaves the focus in
// the text, tags are added from the row.
import { mkdirSync, rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";
import { type EditorPageBuild, buildEditorPage, openEditorPage, openNote as openIn } from "./editorPage";

let built: EditorPageBuild;
let host: RunningTestHost;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  built = await buildEditorPage();
  host = await startTestHost();
  browser = await launchBrowser();
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await openEditorPage(page, built, host);
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  built?.remove();
});

const openNote = (fields: { title?: string; body?: string }) => openIn(page, fields);
const stored = (id: string) => page.evaluate((noteId) => window.harness!.get(noteId), id);

describe("the note editor in a browser", () => {
  it("asks for spell checking and stores what is typed into the title and the body", async () => {
    const id = await openNote({});
    const content = page.locator(".cm-content");
    expect(await content.getAttribute("spellcheck")).toBe("true");
    expect(await content.getAttribute("autocapitalize")).toBe("sentences");
    expect(await content.getAttribute("autocorrect")).toBe("on");

    // An empty note puts the focus on the title.
    await page.keyboard.type("Shopping");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- milk");
    await page.keyboard.press("Enter");
    await page.keyboard.type("bread");
    await expect.poll(async () => (await stored(id))?.body).toBe("- milk\n- bread");
    expect((await stored(id))?.title).toBe("Shopping");
  });

  it("formats the selection from the bar and leaves the focus in the text", async () => {
    const id = await openNote({ title: "t", body: "say hello" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("End");
    for (let i = 0; i < 5; i += 1) await page.keyboard.press("Shift+ArrowLeft");
    await page.getByRole("toolbar", { name: "Formatting" }).getByRole("button", { name: "Bold" }).click();
    expect(await page.evaluate(() => document.activeElement?.classList.contains("cm-content"))).toBe(true);
    await page.keyboard.type("bye");
    await expect.poll(async () => (await stored(id))?.body).toBe("say **bye**");
    // Undo comes from the application menu, which calls the editor's handle.
    expect(await page.evaluate(() => window.harness!.handle!.undo())).toBe(true);
    await expect.poll(async () => (await stored(id))?.body).toBe("say **hello**");
  });

  it("puts a block at the caret the opening left, at the end of a text the editor has not had the focus in, and tags it from the row", async () => {
    const id = await openNote({ title: "t", body: "first line" });
    // Opening a note with a text gives the editor the focus, caret at the start.
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest(".ed-body"))).toBe(true);
    await page.getByRole("textbox", { name: "Title" }).focus();
    await page.evaluate(() => window.harness!.handle!.insertBlock("![photo](:/abc)"));
    await expect.poll(async () => (await stored(id))?.body).toBe("![photo](:/abc)\nfirst line");

    // A text taken over from elsewhere starts afresh: until the editor has the focus again, blocks go at its end.
    await page.evaluate((noteId) => window.harness!.changeElsewhere(noteId, { body: "first line" }), id);
    await expect.poll(() => page.locator(".cm-content").textContent()).toBe("first line");
    await page.evaluate(() => window.harness!.handle!.insertBlock("![photo](:/abc)"));
    await expect.poll(async () => (await stored(id))?.body).toBe("first line\n![photo](:/abc)");

    const field = page.getByRole("combobox", { name: "Add tag" });
    await field.fill("#  two   words");
    await field.press("Enter");
    await page.locator(".tag-chip", { hasText: "two words" }).waitFor();
    await field.fill("TWO WORDS");
    await field.press(",");
    expect(await page.locator(".tag-chip").count()).toBe(1);
    expect((await stored(id))?.tagIds).toHaveLength(1);

    mkdirSync("test-results", { recursive: true });
    await page.screenshot({ path: "test-results/editor.png" });
  });

  it("takes a change from elsewhere into the open editor with a fresh history, and inserts at the caret once used", async () => {
    const id = await openNote({ title: "t", body: "ab" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.type("c");
    await expect.poll(async () => (await stored(id))?.body).toBe("abc");
    await page.evaluate((noteId) => window.harness!.changeElsewhere(noteId, { title: "remote", body: "one\ntwo" }), id);
    await expect.poll(() => page.locator(".cm-content").textContent()).toBe("onetwo");
    expect(await page.getByRole("textbox", { name: "Title" }).inputValue()).toBe("remote");
    await page.locator(".cm-content").click();
    expect(await page.evaluate(() => window.harness!.handle!.undo())).toBe(false);
    expect(await page.locator(".cm-content").textContent()).toBe("onetwo");

    await page.keyboard.press("Control+Home");
    await page.keyboard.press("End");
    await page.evaluate(() => window.harness!.handle!.insertBlock("X"));
    await expect.poll(async () => (await stored(id))?.body).toBe("one\nX\ntwo");
  });

  it("hides the text editor in preview and disables the formatting bar", async () => {
    await openNote({ title: "t", body: "**shown**" });
    await page.getByRole("radio", { name: "Preview" }).click();
    await page.getByRole("region", { name: "Preview" }).waitFor();
    expect(await page.locator(".ed-body").isHidden()).toBe(true);
    expect(await page.getByRole("button", { name: "Bold" }).isDisabled()).toBe(true);
    await page.getByRole("radio", { name: "Edit" }).click();
    expect(await page.locator(".cm-content").getAttribute("contenteditable")).toBe("true");
  });

  it.each([900, 1440])("starts the title, the formatting bar and the body's text at one x at %i px", async (width) => {
    await page.setViewportSize({ width, height: 700 });
    await openNote({ title: "Aligned", body: "Body text" });
    const left = (selector: string) =>
      page.evaluate((s) => {
        const element = document.querySelector(s)!;
        const range = document.createRange();
        range.selectNodeContents(element);
        return (element instanceof HTMLInputElement ? element : range).getBoundingClientRect().left;
      }, selector);
    const title = await left(".ed-title");
    expect(Math.abs((await left(".ed-formatbar")) - title)).toBeLessThanOrEqual(1);
    expect(Math.abs((await left(".cm-line")) - title)).toBeLessThanOrEqual(1);
    await page.setViewportSize({ width: 1180, height: 760 });
  });

  it("keeps the formatting bar in reach at the end of a long note", async () => {
    await openNote({ title: "Long", body: Array.from({ length: 200 }, (_, i) => `Paragraph ${i}.`).join("\n\n") });
    const tops = await page.evaluate(() => {
      const scroll = document.querySelector(".ed-scroll")!;
      scroll.scrollTop = scroll.scrollHeight;
      return [scroll.getBoundingClientRect().top, document.querySelector(".ed-formatbar")!.getBoundingClientRect().top];
    });
    expect(tops[1]).toBeCloseTo(tops[0]!, 0);
  });

  it("moves along the formatting bar with the arrow keys as one tab stop, and takes a tag from the suggestions", async () => {
    await openNote({ title: "t", body: "b" });
    const bar = page.getByRole("toolbar", { name: "Formatting" });
    expect(await bar.locator('button[tabindex="0"]').count()).toBe(1);
    await bar.getByRole("button", { name: "Bold" }).focus();
    await page.keyboard.press("ArrowRight");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Italic");
    await page.keyboard.press("End");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Link");
    await page.keyboard.press("ArrowRight");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Bold");

    const field = page.getByRole("combobox", { name: "Add tag" });
    await field.fill("garden tools");
    await field.press("Enter");
    await page.locator(".tag-chip", { hasText: "garden tools" }).waitFor();
    await openNote({ title: "another", body: "b" });
    await field.fill("TOOL");
    await page.getByRole("option", { name: "garden tools" }).click();
    await page.locator(".tag-chip", { hasText: "garden tools" }).waitFor();
  });

  it("selects the whole of a long note with the menu's Select All", async () => {
    const body = Array.from({ length: 300 }, (_, i) => `Paragraph ${i}.`).join("\n\n");
    const id = await openNote({ title: "Long", body });
    await page.locator(".cm-content").click();
    // What the host's Select All item does: the webview's own editing command.
    await page.evaluate(() => document.execCommand("selectAll"));
    await page.getByRole("button", { name: "Bold" }).click();
    await expect.poll(async () => (await stored(id))?.body).toBe(`**${body}**`);
  });

  it("keeps the open note on screen and taking keys until the next one is read, and never shows one left before its read answered", async () => {
    const create = (title: string, body: string) => page.evaluate((fields) => window.harness!.create(fields), { title, body });
    const show = (id: string) => page.evaluate((noteId) => window.harness!.open(noteId), id);
    const first = await openNote({ title: "first", body: "one" });
    const [second, third] = [await create("second", "two"), await create("third", "three")];
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { panesShown: string[] }).panesShown = seen;
      new MutationObserver(() => {
        const id = document.querySelector<HTMLElement>(".editor-pane")?.dataset.id;
        if (id && seen.at(-1) !== id) seen.push(id);
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    const shown = () => page.evaluate(() => (window as unknown as { panesShown: string[] }).panesShown);
    await page.locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.locator(".cm-content").evaluate((element) => ((element as HTMLElement).dataset.probe = "kept"));

    // The host answers nothing until the gate opens.
    let held = 0;
    let open!: () => void;
    const gate = new Promise<void>((resolve) => (open = resolve));
    const hold = async (route: import("playwright-core").Route) => {
      held += 1;
      await gate;
      await route.continue();
    };
    await page.route(`${host.base}/ipc/**`, hold);
    try {
      // There and back before the read answers: the first note's editor is never made again.
      await show(second);
      await page.keyboard.type(" more");
      await show(first);
      await expect.poll(() => held).toBeGreaterThan(0);
      expect(await page.locator(".editor-pane").getAttribute("data-id")).toBe(first);
      open();
      await expect.poll(async () => (await stored(first))?.body).toBe("one more");
      expect(await page.locator(".cm-content").getAttribute("data-probe")).toBe("kept");

      // On to the third by way of the second, the first taking keys meanwhile.
      let again!: () => void;
      const second_gate = new Promise<void>((resolve) => (again = resolve));
      await page.unroute(`${host.base}/ipc/**`, hold);
      await page.route(`${host.base}/ipc/**`, async (route) => {
        await second_gate;
        await route.continue();
      });
      await show(second);
      await show(third);
      await page.keyboard.type(" still");
      expect(await page.locator(".editor-pane").getAttribute("data-id")).toBe(first);
      again();
      await page.locator(`.editor-pane[data-id="${third}"] .cm-line`, { hasText: "three" }).waitFor();
    } finally {
      open();
      await page.unrouteAll();
    }
    await expect.poll(async () => (await stored(first))?.body).toBe("one more still");
    expect(await shown()).toEqual([first, third]);
  });

  it("gives each note opened its own history and counts", async () => {
    await openNote({ title: "a", body: "alpha beta" });
    await page.keyboard.press("End");
    await page.keyboard.type(" gamma");
    await page.locator(".ed-counts", { hasText: "3 words · 16 characters" }).waitFor();
    await openNote({ title: "b", body: "delta epsilon xi" });
    // The same count as the note before, told again for this one.
    await page.locator(".ed-counts", { hasText: "3 words · 16 characters" }).waitFor();
    expect(await page.evaluate(() => window.harness!.handle!.undo())).toBe(false);
    expect(await page.locator(".cm-content").textContent()).toBe("delta epsilon xi");
  });

  it("shows a note opened from its top, whatever the note before was scrolled to", async () => {
    const lines = (word: string) => Array.from({ length: 200 }, (_, i) => `${word} ${i}`).join("\n");
    await openNote({ title: "long", body: lines("line") });
    const scroller = page.locator(".ed-scroll");
    await scroller.evaluate((element) => element.scrollTo(0, element.scrollHeight));
    await expect.poll(() => scroller.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);
    await openNote({ title: "also long", body: lines("row") });
    expect(await scroller.evaluate((element) => element.scrollTop)).toBe(0);
  });

  it("adds nothing to the page's styles for the notes opened after the first", async () => {
    const rules = () => page.evaluate(() => [...document.styleSheets].reduce((n, sheet) => n + sheet.cssRules.length, 0));
    const show = async (body: string) => {
      await openNote({ title: body, body });
      await page.locator(".cm-line", { hasText: body }).waitFor();
    };
    await show("first");
    const before = await rules();
    for (const body of ["second", "third"]) await show(body);
    expect(await rules()).toBe(before);
  });
});
