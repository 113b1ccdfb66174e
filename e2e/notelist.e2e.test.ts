// The notes list in Chromium, in the real application context against the
// test host: what it lists and searches, and every key and menu of its rows.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";
import { type ListPageBuild, buildListPage, openListPage } from "./notelistPage";

let built: ListPageBuild;
let host: RunningTestHost;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  built = await buildListPage();
  host = await startTestHost();
  browser = await launchBrowser();
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await openListPage(page, built, host);
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  built?.remove();
});

/** Empties the store and starts over on a fresh page, so a test that failed leaves no menu or dialog behind. */
async function reset() {
  await page.evaluate(() => window.listHarness!.repo.store.wipe());
  await page.reload();
  await page.waitForFunction(() => window.listHarness !== undefined);
}

const create = (fields: { title?: string; body?: string; notebookId?: string | null }) =>
  page.evaluate(async (f) => {
    const note = await window.listHarness!.repo.createNote(f);
    window.listHarness!.bump();
    return note.id;
  }, fields);

const rowTitles = () => page.locator("[role=option] .nl-title").allTextContents();

const createNotebook = (title: string, parentId: string | null = null) =>
  page.evaluate(async ([t, p]) => {
    const notebook = await window.listHarness!.repo.createNotebook(t!, p);
    window.listHarness!.bump();
    return notebook.id;
  }, [title, parentId] as const);

const setView = (view: { kind: "all" } | { kind: "trash" } | { kind: "notebook" | "tag"; id: string }) =>
  page.evaluate((v) => window.listHarness!.setView(v), view);

const focusedRow = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.id ?? null);
const opened = () => page.evaluate(() => window.listHarness!.opened.map((o) => `${o.id}:${o.how}`));
const openId = () => page.evaluate(() => document.querySelector<HTMLElement>(".harness-editor")!.dataset.open);
const heading = () => page.locator(".nl-heading").textContent();
const row = (title: string) => page.locator("[role=option], [role=listitem]").filter({ has: page.locator(".nl-title", { hasText: title }) });
function search(text: string) {
  return page.getByRole("searchbox", { name: "Search" }).fill(text);
}

describe("the notes list", () => {
  beforeEach(reset);

  it("lists notes newest first, pinned ones on top, and moves a note to a notebook", async () => {
    await create({ title: "first" });
    const second = await create({ title: "second", body: "second\nthe rest of it" });
    // The New note button leaves the making to the shell, which opens the new note.
    await page.getByRole("button", { name: "New note" }).click();
    await expect.poll(rowTitles).toEqual(["Untitled", "second", "first"]);
    expect(await page.locator("[role=option][aria-selected=true] .nl-title").textContent()).toBe("Untitled");
    expect(await row("second").locator(".nl-preview").textContent()).toBe("the rest of it");
    expect(await row("first").locator(".nl-notext").textContent()).toBe("No additional text");

    await row("first").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Pin" }).click();
    await expect.poll(rowTitles).toEqual(["first", "Untitled", "second"]);
    expect(await row("first").locator("[data-icon=pinFill]").count()).toBe(1);
    await page.getByRole("option", { name: /^first ?, pinned/ }).waitFor();

    const nb = await createNotebook("Projects");
    await row("second").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Move to notebook…" }).click();
    await page.getByRole("dialog", { name: "Choose a notebook" }).getByRole("button", { name: "Projects" }).click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    await setView({ kind: "notebook", id: nb });
    await expect.poll(rowTitles).toEqual(["second"]);
    expect(await heading()).toBe("Projects");
    expect(await page.evaluate((id) => window.listHarness!.repo.get(id).then((n) => (n as { notebookId: string }).notebookId), second)).toBe(nb);
  });

  it("searches as the user types, ё and е alike, with the matches marked", async () => {
    await create({ title: "Ёжик в тумане", body: "Ёжик шёл по лесу и нашёл ёлку" });
    await create({ title: "Plans", body: "Planning the garden in spring" });
    await search("ежик");
    // The listing before the search, still without the second note, has these titles too:
    // only the heading and the marks tell the search's answer from it.
    const shown = async () => ({
      heading: await heading(),
      titles: await rowTitles(),
      marks: await page.locator("[role=option] mark").allTextContents(),
    });
    await expect.poll(shown).toEqual({ heading: "Search", titles: ["Ёжик в тумане"], marks: expect.arrayContaining(["Ёжик"]) });

    await search("ёлк нашел");
    await expect.poll(() => page.locator("[role=option] mark").allTextContents()).toEqual(["нашёл", "ёлку"]);

    await search("plan");
    await expect.poll(rowTitles).toEqual(["Plans"]);
    await search("zzzz");
    await page.getByText("Nothing found").waitFor();
    expect(await page.getByText("Try different words or check the spelling.").count()).toBe(1);

    // Escape in the box clears it and the view's own listing is back.
    await page.keyboard.press("Escape");
    await expect.poll(rowTitles).toEqual(["Plans", "Ёжик в тумане"]);
    expect(await heading()).toBe("All notes");
  });

  it("searches only the notebook itself with scope Here, and everywhere on request", async () => {
    const parent = await createNotebook("Work");
    const child = await createNotebook("Old", parent);
    await create({ title: "budget top", body: "The budget for the year.", notebookId: parent });
    await create({ title: "budget nested", body: "The budget for the year.", notebookId: child });
    await setView({ kind: "notebook", id: parent });
    await expect.poll(rowTitles).toEqual(["budget top"]);
    await search("budget");
    await expect.poll(heading).toBe("Search in “Work”");
    // The view's own listing shows the same row; the marked snippet is the search's.
    await expect
      .poll(async () => ({ titles: await rowTitles(), marks: await page.locator("[role=option] mark").allTextContents() }))
      .toEqual({ titles: ["budget top"], marks: expect.arrayContaining(["budget"]) });
    await search("nested");
    await page.getByText("Nothing in “Work” matches. The words may be in other notes.").waitFor();
    await page.getByRole("button", { name: "Search everywhere" }).click();
    await expect.poll(rowTitles).toEqual(["budget nested"]);
    expect(await heading()).toBe("Search all notes");
    expect(await page.getByRole("radio", { name: "Everywhere" }).getAttribute("aria-checked")).toBe("true");
  });

  it("sorts by the menu's choice and remembers it", async () => {
    await create({ title: "b" });
    await create({ title: "c" });
    await create({ title: "a" });
    await expect.poll(rowTitles).toEqual(["a", "c", "b"]);
    await page.getByRole("button", { name: "Sort" }).click();
    await page.getByRole("menuitemcheckbox", { name: "By title" }).click();
    await expect.poll(rowTitles).toEqual(["a", "b", "c"]);
    await page.getByRole("button", { name: "Sort" }).click();
    expect(await page.getByRole("menuitemcheckbox", { name: "By title" }).getAttribute("aria-checked")).toBe("true");
    await page.getByRole("menuitemcheckbox", { name: "Reverse order" }).click();
    await expect.poll(rowTitles).toEqual(["c", "b", "a"]);
    // Stored at once: a fresh page keeps the order.
    await page.reload();
    await expect.poll(rowTitles).toEqual(["c", "b", "a"]);
    // Back to the default for the other tests.
    await page.getByRole("button", { name: "Sort" }).click();
    await page.getByRole("menuitemcheckbox", { name: "Reverse order" }).click();
    await page.getByRole("button", { name: "Sort" }).click();
    await page.getByRole("menuitemcheckbox", { name: "By date modified" }).click();
    await expect.poll(rowTitles).toEqual(["a", "c", "b"]);
  });
});

describe("the keys of the list", () => {
  beforeEach(reset);

  it("moves the cursor, opens with the key and with Enter, and enters the open note", async () => {
    const ids: string[] = [];
    for (const title of ["four", "three", "two", "one"]) ids.unshift(await create({ title }));
    await expect.poll(rowTitles).toEqual(["one", "two", "three", "four"]);
    const [one, two, three, four] = ids as [string, string, string, string];

    await page.getByRole("searchbox", { name: "Search" }).focus();
    await page.keyboard.press("ArrowDown");
    expect(await focusedRow()).toBe(one);
    await page.keyboard.press("ArrowDown");
    expect(await focusedRow()).toBe(two);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect(await focusedRow()).toBe(one);
    await page.keyboard.press("Control+ArrowDown");
    expect(await focusedRow()).toBe(four);
    await page.keyboard.press("ArrowDown");
    expect(await focusedRow()).toBe(four);
    await page.keyboard.press("Home");
    expect(await focusedRow()).toBe(one);
    await page.keyboard.press("End");
    expect(await focusedRow()).toBe(four);
    await page.keyboard.press("Control+ArrowUp");
    expect(await focusedRow()).toBe(one);
    expect(await opened()).toEqual([`${one}:key`, `${two}:key`, `${one}:key`, `${four}:key`, `${one}:key`, `${four}:key`, `${one}:key`]);

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => window.listHarness!.entered)).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("harness-editor");

    // A click opens; Enter on a row that is not open opens it with enter.
    await row("three").click();
    expect((await opened()).at(-1)).toBe(`${three}:click`);
    await page.evaluate((id) => window.listHarness!.setOpen(id), four);
    await expect.poll(openId).toBe(four);
    await page.locator(`[data-id="${three}"]`).focus();
    await page.keyboard.press("Enter");
    expect((await opened()).at(-1)).toBe(`${three}:enter`);
  });

  it("moves a note to the trash with Ctrl+Backspace, opens the next row, and undoes it", async () => {
    const first = await create({ title: "stays" });
    const second = await create({ title: "goes" });
    await expect.poll(rowTitles).toEqual(["goes", "stays"]);
    await row("goes").click();
    await page.keyboard.press("Control+Backspace");
    await expect.poll(rowTitles).toEqual(["stays"]);
    expect(await focusedRow()).toBe(first);
    expect((await opened()).at(-1)).toBe(`${first}:key`);
    await page.getByRole("button", { name: "Undo" }).click();
    await expect.poll(rowTitles).toEqual(["goes", "stays"]);

    // The last row left: the search box takes the focus and the shell hears the note is gone.
    await row("goes").click();
    await page.keyboard.press("Control+Backspace");
    await expect.poll(rowTitles).toEqual(["stays"]);
    await row("stays").click();
    await page.keyboard.press("Control+Backspace");
    await page.getByText("No notes yet").waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search");
    expect(await page.evaluate(() => window.listHarness!.gone)).toEqual([first]);
    expect(second).not.toBe(first);
  });

  it("moves one note for a held trash key, however long it repeats", async () => {
    for (const title of ["c", "b", "a"]) await create({ title });
    await expect.poll(rowTitles).toEqual(["a", "b", "c"]);
    await row("a").click();
    await page.keyboard.down("Control");
    await page.keyboard.down("Backspace");
    await expect.poll(rowTitles).toEqual(["b", "c"]);
    // The key still held repeats on the row that took the place of the moved one.
    expect(await focusedRow()).not.toBeNull();
    for (let i = 0; i < 3; i++) await page.keyboard.down("Backspace");
    await page.keyboard.up("Backspace");
    await page.keyboard.up("Control");
    await page.waitForTimeout(300);
    expect(await rowTitles()).toEqual(["b", "c"]);
  });

  it("moves nothing when the open edits cannot be written, and says why a call failed", async () => {
    const id = await create({ title: "kept" });
    await row("kept").click();
    await page.evaluate(() => window.listHarness!.failFlush("disk full"));
    await page.keyboard.press("Control+Backspace");
    await page.getByRole("alert").filter({ hasText: "could not save 1 edit(s): disk full" }).waitFor();
    await page.evaluate(() => window.listHarness!.failFlush(null));
    expect(await rowTitles()).toEqual(["kept"]);
    expect(await page.evaluate((noteId) => window.listHarness!.repo.get(noteId).then((n) => (n as { trashedAt?: number }).trashedAt), id)).toBeUndefined();

    // Gone behind the list's back: pinning it fails with the store's own message, and the list stays.
    await page.evaluate(async (noteId) => {
      const trashed = await window.listHarness!.repo.moveToTrash(noteId);
      await window.listHarness!.repo.deleteForever(trashed.id);
    }, id);
    await row("kept").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Pin" }).click();
    await page.getByRole("alert").filter({ hasText: `note not found: ${id}` }).waitFor();
  });

  it("restores from the trash and deletes permanently after asking", async () => {
    const nb = await createNotebook("Archive");
    await create({ title: "in archive", notebookId: nb });
    await create({ title: "inside", notebookId: nb });
    const loose = await create({ title: "loose" });
    const other = await create({ title: "other" });
    await page.evaluate(async ([a, b, c]) => {
      const repo = window.listHarness!.repo;
      await repo.deleteNotebook(a!);
      await repo.moveToTrash(b!);
      await repo.moveToTrash(c!);
      window.listHarness!.bump();
    }, [nb, loose, other]);
    await setView({ kind: "trash" });
    await expect.poll(() => page.locator("[role=listitem] .nl-title").allTextContents()).toHaveLength(3);
    expect(await heading()).toBe("Trash");
    expect(await row("Archive").locator(".nl-preview").textContent()).toBe("Notebook · 2 more items");
    expect(await row("loose").locator(".nl-preview").textContent()).toBe("Will be deleted in 30 days");
    await page.getByText("Notes and notebooks are deleted from Trash permanently after 30 days.").waitFor();

    // The row's buttons show on hover and on the cursor row.
    await row("loose").hover();
    await row("loose").getByRole("button", { name: "Restore" }).click();
    await page.getByText("Note restored").waitFor();
    await expect.poll(() => row("loose").count()).toBe(0);

    await row("other").click();
    await page.keyboard.press("Control+Backspace");
    const dialog = page.getByRole("alertdialog", { name: "Delete permanently?" });
    await dialog.getByText("«other» permanently. This can’t be undone. If sync is on, it’s deleted on all devices.").waitFor();
    // The focus starts on Cancel, so Enter alone would not delete.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    await dialog.getByRole("button", { name: "Delete permanently" }).click();
    await expect.poll(() => row("other").count()).toBe(0);
    expect(await page.evaluate(() => window.listHarness!.gone)).toEqual([other]);

    await page.getByRole("button", { name: "Empty Trash" }).click();
    await page.getByRole("alertdialog", { name: "Empty Trash?" }).getByText("1 item will be permanently deleted", { exact: false }).waitFor();
    await page.getByRole("alertdialog").getByRole("button", { name: "Empty Trash" }).click();
    await page.getByText("Trash is empty").waitFor();
  });
});

describe("a long list", () => {
  beforeAll(async () => {
    await reset();
    await page.evaluate(async () => {
      await window.listHarness!.seed(2000, { bodyLength: 300 });
      window.listHarness!.bump();
    });
  }, 120_000);

  it("keeps only the rows near the view in the page, each telling its place", async () => {
    await expect.poll(() => page.locator("[role=option]").first().getAttribute("aria-setsize")).toBe("2000");
    const visible = async () => page.evaluate(() => Math.ceil(document.querySelector(".nl-scroll")!.clientHeight / 56) + 1);
    expect(await page.locator("[role=option]").count()).toBeLessThanOrEqual((await visible()) + 16);
    // The rows just out of sight follow the first screen, ready for scrolling.
    const below = (await visible()) + 4;
    await expect.poll(() => page.locator(`[role=option][aria-posinset='${below}']`).count()).toBe(1);

    await page.locator("[role=option]").first().click();
    await page.keyboard.press("End");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-posinset"))).toBe("2000");
    expect(await page.locator("[role=option]").count()).toBeLessThanOrEqual((await visible()) + 16);

    await page.evaluate(() => (document.querySelector(".nl-scroll")!.scrollTop = 1000 * 56));
    await expect.poll(() => page.locator("[role=option][aria-posinset='1001']").count()).toBe(1);
    // Its row comes with its text once the summaries in view arrived.
    await expect.poll(() => page.locator("[role=option][aria-posinset='1001'] .nl-title").textContent()).not.toBe(null);
    expect(await page.locator("[role=option]").count()).toBeLessThanOrEqual((await visible()) + 16);
    // The tab stop stays in the page even though it is far from the view.
    expect(await page.locator("[role=option][tabindex='0']").getAttribute("aria-posinset")).toBe("2000");
  });
});
