// The main window in Chromium against the test host: the sidebar by
// keyboard and pointer, resizing the columns, the narrow layout, the menu
// commands, and closing and quitting with an edit still in memory.
import { rmSync } from "node:fs";
import type { Page, Request } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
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

async function control(what: string, body: unknown): Promise<void> {
  const response = await fetch(`${host.base}/control/${what}`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(response.status).toBe(200);
}

async function secret(name: string): Promise<string | null> {
  const response = await fetch(`${host.base}/ipc/secret_get`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify({ name }),
  });
  return (await response.json()) as string | null;
}

async function openWindow(width = 1180, height = 760): Promise<void> {
  await page.setViewportSize({ width, height });
  // The host sends events only to streams that are open.
  const stream = page.waitForResponse((r) => new URL(r.url()).pathname === "/events");
  await page.goto(`${host.base}/?token=${host.token}`);
  await stream;
  await page.locator(".main-window").waitFor();
  // Counted: the library is read.
  await page.locator('.sb-row[data-view="all:all"] .sb-count').first().waitFor({ state: "attached" });
}

const menu = (id: string) => control("menu", id);
const sidebar = () => page.locator(".main-window .sidebar").first();
const row = (label: string) => sidebar().locator(".sb-row", { hasText: label });
const heading = () => page.locator(".nl-heading");
const focusedLabel = () => page.evaluate(() => document.activeElement?.querySelector(".sb-label")?.textContent ?? null);

async function nameIn(dialogTitle: string, name: string): Promise<void> {
  const dialog = page.getByRole("dialog", { name: dialogTitle });
  await dialog.waitFor();
  await page.keyboard.type(name);
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
}

async function chooseFromRowMenu(label: string, item: string): Promise<void> {
  await row(label).click({ button: "right" });
  await page.getByRole("menuitem", { name: item }).click();
}

/** The sidebar's notebook rows as "indent title count". */
async function notebookRows(): Promise<string[]> {
  return sidebar()
    .locator('.sb-item:has(.sb-row[data-view^="notebook:"])')
    .evaluateAll((items) =>
      items.map((item) => {
        const slot = item.querySelector<HTMLElement>(".sb-disclosure-slot")!;
        const label = item.querySelector(".sb-label")!.textContent;
        const count = item.querySelector(".sb-count")?.textContent ?? "-";
        return `${parseFloat(getComputedStyle(slot).marginLeft)} ${label} ${count}`;
      }),
    );
}

async function newNoteWith(body: string): Promise<void> {
  await menu("new-note");
  const title = page.getByRole("textbox", { name: "Title" });
  await title.waitFor();
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Title");
  await page.keyboard.press("Enter");
  await page.locator(".ed-body .cm-content").waitFor();
  await page.keyboard.type(body);
}

describe("the sidebar", () => {
  it("builds, renames, moves and trashes notebooks by pointer and menu, with counts and indents", async () => {
    await openWindow();
    expect(await sidebar().getByText("No notebooks").count()).toBe(1);

    await sidebar().getByRole("button", { name: "New notebook" }).click();
    await nameIn("New notebook", "Work");
    // A new notebook is selected at once.
    await expect.poll(() => heading().textContent()).toBe("Work");
    await menu("new-notebook");
    await nameIn("New notebook", "Home");
    await chooseFromRowMenu("Work", "New notebook inside");
    await nameIn("Nested notebook", "Plans");
    await expect.poll(notebookRows).toEqual(["6 Home 0", "6 Work 0", "20 Plans 0"]);

    // A note in the selected notebook is counted there.
    await newNoteWith("quarterly plans");
    await expect.poll(notebookRows).toEqual(["6 Home 0", "6 Work 0", "20 Plans 1"]);
    await expect.poll(() => row("All notes").locator(".sb-count").textContent()).toBe("1");

    await chooseFromRowMenu("Plans", "Rename");
    const rename = page.getByRole("dialog", { name: "Rename" });
    await rename.waitFor();
    expect(await rename.getByRole("textbox").inputValue()).toBe("Plans");
    await page.keyboard.type("Goals");
    await page.keyboard.press("Enter");
    await expect.poll(notebookRows).toEqual(["6 Home 0", "6 Work 0", "20 Goals 1"]);

    await chooseFromRowMenu("Goals", "Move to…");
    const move = page.getByRole("dialog", { name: "Move “Goals” to" });
    // Neither where it is nor inside itself.
    expect(await move.locator(".sb-move-item").allTextContents()).toEqual(["Top level", "Home"]);
    await move.getByRole("button", { name: "Home" }).click();
    await expect.poll(notebookRows).toEqual(["6 Home 0", "20 Goals 1", "6 Work 0"]);

    // Trashing the notebook whose view is shown goes back to all notes; Undo brings it back.
    await row("Home").click();
    await expect.poll(() => heading().textContent()).toBe("Home");
    await chooseFromRowMenu("Home", "Move to Trash");
    const confirm = page.getByRole("alertdialog", { name: "Move notebook “Home” to Trash?" });
    expect(await confirm.locator(".modal-text").textContent()).toBe(
      "You can restore it within 30 days. If sync is on, it happens on all devices.",
    );
    await confirm.getByRole("button", { name: "Move to Trash" }).click();
    await expect.poll(notebookRows).toEqual(["6 Work 0"]);
    await expect.poll(() => heading().textContent()).toBe("All notes");
    await expect.poll(() => row("Trash").locator(".sb-count").textContent()).toBe("1");
    const notice = page.getByRole("status").filter({ hasText: "Notebook “Home” moved to Trash" });
    await notice.getByRole("button", { name: "Undo" }).click();
    await expect.poll(notebookRows).toEqual(["6 Home 0", "20 Goals 1", "6 Work 0"]);
    expect(problems).toEqual([]);
  });

  it("moves by keyboard, selects with Enter, and folds the tree with its buttons and arrows", async () => {
    await openWindow();
    for (const name of ["Alpha", "Beta"]) {
      await menu("new-notebook");
      await nameIn("New notebook", name);
    }
    await chooseFromRowMenu("Alpha", "New notebook inside");
    await nameIn("Nested notebook", "Inner");
    // The keys walk the tree as it is drawn: it must hold the new notebook first.
    await expect.poll(notebookRows).toEqual(["6 Alpha 0", "20 Inner 0", "6 Beta 0"]);

    await row("All notes").focus();
    await page.keyboard.press("ArrowDown");
    expect(await focusedLabel()).toBe("Alpha");
    await page.keyboard.press("ArrowDown");
    expect(await focusedLabel()).toBe("Inner");
    await page.keyboard.press("End");
    expect(await focusedLabel()).toBe("Trash");
    await page.keyboard.press("ArrowUp");
    expect(await focusedLabel()).toBe("Beta");
    await page.keyboard.press("Home");
    expect(await focusedLabel()).toBe("All notes");

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => heading().textContent()).toBe("Alpha");
    expect(await row("Alpha").getAttribute("aria-current")).toBe("page");

    // Left folds, the subtree's rows go, and Down skips them; Right unfolds.
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => row("Inner").count()).toBe(0);
    expect(await row("Alpha").getAttribute("aria-expanded")).toBe("false");
    await page.keyboard.press("ArrowDown");
    expect(await focusedLabel()).toBe("Beta");
    await sidebar().getByRole("button", { name: "Expand" }).click();
    await expect.poll(() => row("Inner").count()).toBe(1);
    await sidebar().getByRole("button", { name: "Collapse" }).click();
    await expect.poll(() => row("Inner").count()).toBe(0);

    // Shift+F10 opens a row's menu by keyboard.
    await row("Beta").focus();
    await page.keyboard.press("Shift+F10");
    await page.getByRole("menuitem", { name: "Rename" }).waitFor();
    await page.keyboard.press("Escape");

    // A folded notebook stays folded in the sliding sidebar of a narrow window.
    await page.setViewportSize({ width: 900, height: 760 });
    await page.locator(".nl-pane").getByRole("button", { name: "Sidebar" }).click();
    await page.locator(".side-drawer.open .sb-row", { hasText: "Alpha" }).waitFor();
    expect(await page.locator(".side-drawer .sb-row", { hasText: "Inner" }).count()).toBe(0);
    expect(problems).toEqual([]);
  });

  it("keeps only the rows in view of a long tree in the page, and the keys still reach every row", async () => {
    await openWindow();
    // 300 top-level notebooks straight into the store, as another device's sync would leave them.
    const response = await fetch(`${host.base}/ipc/db_execute`, {
      method: "POST",
      headers: { "x-iw-token": host.token, "content-type": "application/json" },
      body: JSON.stringify({
        sql: `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 300)
              INSERT INTO items (id, type, deleted, updated_at, parent_id, current, pending)
              SELECT printf('00000003-0000-4000-8000-%012d', i), 'notebook', 0, 1700000000000, NULL,
                json_object('id', printf('00000003-0000-4000-8000-%012d', i), 'type', 'notebook', 'createdAt', 1700000000000,
                  'updatedAt', 1700000000000, 'deleted', json('false'), 'parentId', NULL, 'title', printf('Notebook %03d', i)),
                '{"changeId":null,"sent":[]}'
              FROM n`,
        params: [],
      }),
    });
    expect(response.status).toBe(200);
    await openWindow();
    await expect.poll(() => sidebar().locator(".sb-block").evaluate((e) => (e as HTMLElement).offsetHeight)).toBe(300 * 32);
    expect(await sidebar().locator(".sb-block .sb-row").count()).toBeLessThan(60);

    await row("All notes").focus();
    for (let i = 0; i < 100; i++) await page.keyboard.press("ArrowDown");
    expect(await focusedLabel()).toBe("Notebook 099");
    await page.keyboard.press("Enter");
    await expect.poll(() => heading().textContent()).toBe("Notebook 099");
    await page.keyboard.press("End");
    expect(await focusedLabel()).toBe("Trash");
    await page.keyboard.press("ArrowUp");
    expect(await focusedLabel()).toBe("Notebook 299");
    // The selected row stays in the page, far out of view, as the one tab stop.
    expect(await row("Notebook 099").getAttribute("tabindex")).toBe("0");
    await page.keyboard.press("Home");
    expect(await focusedLabel()).toBe("All notes");
    expect(problems).toEqual([]);
  });

  it("renames and deletes a tag; deleting the tag shown goes back to all notes", async () => {
    await openWindow();
    expect(await sidebar().getByText("No tags yet — add them in a note").count()).toBe(1);
    await newNoteWith("tagged text");
    const tagField = page.getByRole("combobox", { name: "Add tag" }).or(page.getByRole("textbox", { name: "Add tag" }));
    await tagField.fill("ideas");
    await tagField.press("Enter");
    await expect.poll(() => row("ideas").locator(".sb-count").textContent()).toBe("1");

    await chooseFromRowMenu("ideas", "Rename tag");
    await page.getByRole("dialog", { name: "Rename tag" }).waitFor();
    await page.keyboard.type("plans");
    await page.keyboard.press("Enter");
    await row("plans").waitFor();

    await row("plans").click();
    await expect.poll(() => heading().textContent()).toBe("#plans");
    await chooseFromRowMenu("plans", "Delete tag");
    const confirm = page.getByRole("alertdialog", { name: "Delete tag?" });
    expect(await confirm.locator(".modal-text").textContent()).toBe(
      "Tag #plans will be removed from all notes. The notes themselves will stay.",
    );
    // The focus rests on Cancel, so Enter alone would not delete.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    await confirm.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => row("plans").count()).toBe(0);
    await expect.poll(() => heading().textContent()).toBe("All notes");
    expect(problems).toEqual([]);
  });
});

describe("the columns", () => {
  const width = (selector: string) => page.locator(selector).evaluate((e) => Math.round(e.getBoundingClientRect().width));
  const separator = (name: string) => page.getByRole("separator", { name });

  it("resize by pointer and keyboard, store the width, and reset on a double click", async () => {
    await openWindow(1000, 700);
    expect(await width(".col-side")).toBe(224);
    expect(await width(".col-list")).toBe(240);
    const side = separator("Sidebar width");
    expect(await side.getAttribute("aria-valuemax")).toBe("244");

    // Dragging past the limit stops at it: 1000 − 536 − 220.
    const writes: string[] = [];
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/ipc/secret_set") writes.push(r.postData() ?? "");
    });
    const box = (await side.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 10, box.y + 200);
    expect(await page.evaluate(() => document.documentElement.classList.contains("col-resizing"))).toBe(true);
    await page.mouse.move(box.x + 200, box.y + 200, { steps: 4 });
    await page.mouse.up();
    expect(await width(".col-side")).toBe(244);
    expect(await page.evaluate(() => document.documentElement.classList.contains("col-resizing"))).toBe(false);
    // The whole drag is written once, after it ends.
    await expect.poll(() => writes.length).toBe(1);
    expect(JSON.parse(JSON.parse(writes[0]!).value).sideWidth).toBe(244);

    await side.focus();
    await page.keyboard.press("ArrowLeft");
    expect(await side.getAttribute("aria-valuenow")).toBe("228");
    await page.keyboard.press("Shift+ArrowLeft");
    await page.keyboard.press("Home");
    expect(await width(".col-side")).toBe(180);
    await page.keyboard.press("Control+End");
    expect(await width(".col-side")).toBe(180);
    await expect.poll(async () => JSON.parse((await secret("iw.uiPrefs.v1")) ?? "{}").sideWidth).toBe(180);

    const list = separator("Note list width");
    await list.focus();
    await page.keyboard.press("Shift+ArrowRight");
    expect(await width(".col-list")).toBe(284);
    await expect.poll(async () => JSON.parse((await secret("iw.uiPrefs.v1")) ?? "{}").listWidth).toBe(284);

    // Stored widths come back with the window.
    await openWindow(1000, 700);
    expect([await width(".col-side"), await width(".col-list")]).toEqual([180, 284]);

    await separator("Sidebar width").dblclick();
    expect(await width(".col-side")).toBe(224);
    await expect.poll(async () => JSON.parse((await secret("iw.uiPrefs.v1")) ?? "{}").sideWidth).toBeUndefined();
    expect(problems).toEqual([]);
  });

  it("keep a wide stored sidebar through a narrow window", async () => {
    await openWindow(1440, 800);
    const side = separator("Sidebar width");
    await side.focus();
    await page.keyboard.press("End");
    expect(await width(".col-side")).toBe(360);
    await page.setViewportSize({ width: 1000, height: 800 });
    await expect.poll(() => width(".col-side")).toBe(244);
    await page.setViewportSize({ width: 900, height: 800 });
    await expect.poll(() => page.locator(".col-side").count()).toBe(0);
    await page.setViewportSize({ width: 1440, height: 800 });
    await expect.poll(() => width(".col-side")).toBe(360);
  });
});

describe("the narrow layout", () => {
  it("slides the sidebar in over an inert window and gives the focus back when it closes", async () => {
    await openWindow(900, 700);
    expect(await page.locator(".col-side").count()).toBe(0);
    expect(await page.locator(".col-list").evaluate((e) => Math.round(e.getBoundingClientRect().width))).toBe(270);

    const toggle = page.locator(".nl-pane").getByRole("button", { name: "Sidebar" });
    await toggle.click();
    const drawer = page.locator(".side-drawer.open");
    await drawer.waitFor();
    expect(await drawer.evaluate((e) => Math.round(e.getBoundingClientRect().width))).toBe(260);
    expect(await focusedLabel()).toBe("All notes");
    expect(await page.locator(".main-grid").evaluate((e) => (e as HTMLElement).inert)).toBe(true);

    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Sidebar");

    // Find closes it and puts the focus into the search box behind it.
    await toggle.click();
    await drawer.waitFor();
    await menu("find");
    await drawer.waitFor({ state: "detached" });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("Search notes");

    // Choosing a view closes it; so does a click on the dimmed window.
    await toggle.click();
    await page.locator(".side-drawer.open .sb-row", { hasText: "Trash" }).click();
    await drawer.waitFor({ state: "detached" });
    await expect.poll(() => heading().textContent()).toBe("Trash");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Sidebar");
    await toggle.click();
    await page.mouse.click(800, 400);
    await drawer.waitFor({ state: "detached" });

    // Widening the window closes it and brings the sidebar column back.
    await toggle.click();
    await drawer.waitFor();
    await page.setViewportSize({ width: 1200, height: 700 });
    await page.locator(".col-side").waitFor();
    expect(await page.locator(".side-drawer").count()).toBe(0);
    expect(await page.locator(".main-grid").evaluate((e) => (e as HTMLElement).inert)).toBe(false);
    expect(problems).toEqual([]);
  });
});

describe("menu commands", () => {
  it("reach their screens: find, preview, new note, undo in the search box, history without a note", async () => {
    await openWindow();
    await menu("note-history");
    const search = page.getByRole("searchbox", { name: "Search" }).or(page.getByRole("textbox", { name: "Search" }));
    await search.fill("garden");
    await page.locator(".nl-pane").click({ position: { x: 100, y: 300 } });
    await menu("find");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).value)).toBe("garden");
    expect(await page.evaluate(() => {
      const field = document.activeElement as HTMLInputElement;
      return [field.selectionStart, field.selectionEnd];
    })).toEqual([0, 6]);
    // Undo acts on the focused field, not on a note.
    await page.keyboard.type("xyz");
    await menu("undo");
    await expect.poll(() => search.inputValue()).not.toBe("xyz");

    await newNoteWith("# Heading\n\nbody text");
    await menu("toggle-preview");
    await page.getByRole("region", { name: "Preview" }).waitFor();
    await menu("toggle-preview");
    await page.getByRole("region", { name: "Preview" }).waitFor({ state: "detached" });
    expect(await page.locator('[role="dialog"]').count()).toBe(0);

    await menu("lock-now");
    await page.getByRole("alert").filter({ hasText: "PIN lock is off. Turn it on in Settings." }).waitFor();
    expect(problems).toEqual([]);
  });
});

/** Records the commands the page sends, in the order they are answered. */
function recordCommands(): { answered: string[]; bodies: string[] } {
  const log = { answered: [] as string[], bodies: [] as string[] };
  page.on("requestfinished", (request: Request) => {
    const path = new URL(request.url()).pathname;
    if (!path.startsWith("/ipc/")) return;
    log.answered.push(path.slice(5));
    log.bodies.push(request.postData() ?? "");
  });
  return log;
}

/** Waits for the store to hold the text: the list shows a note as it was written. */
async function listed(text: string): Promise<void> {
  await page.locator(".nl-pane [data-id]", { hasText: text }).waitFor();
}

/** Makes every write of a note's body fail, as a database that refuses writes does. */
async function refuseWrites(): Promise<() => Promise<void>> {
  // Writes travel as db_execute or, batched, as db_execute_batch.
  const pattern = `${host.base}/ipc/db_execute*`;
  const handler = (route: import("playwright-core").Route) => {
    const body = route.request().postData() ?? "";
    if (/^\{"sql":"\s*(INSERT|UPDATE)/i.test(body) || /"sql":"[^"]*\b(INSERT|UPDATE)\b/i.test(body)) {
      void route.fulfill({ status: 400, contentType: "text/plain", body: "sql: disk I/O error" });
    } else {
      void route.continue();
    }
  };
  await page.route(pattern, handler);
  return () => page.unroute(pattern, handler);
}

describe("closing and quitting", () => {
  it("writes the edit still in memory before it quits", async () => {
    await openWindow();
    await newNoteWith("typed just before quitting");
    const log = recordCommands();
    // Straight after the last key: the body waits in memory for its commit.
    await menu("quit");
    await expect.poll(() => log.answered.includes("quit_now")).toBe(true);
    const written = log.bodies.findIndex((body) => body.includes("typed just before quitting"));
    expect(written).toBeGreaterThanOrEqual(0);
    expect(written).toBeLessThan(log.answered.indexOf("quit_now"));
  });

  it("keeps the window when the edit cannot be written, then hides it once it can", async () => {
    await openWindow();
    await newNoteWith("first words");
    await listed("first words");
    const allow = await refuseWrites();
    const log = recordCommands();
    await page.keyboard.type(" and more");
    await menu("close-window");
    const failed = page.getByRole("alert").filter({ hasText: "Could not save:" });
    await failed.first().waitFor();
    // The editor's notice and the window's tell one failure: it stands once, in the words of the write.
    await page.waitForTimeout(300);
    expect(await failed.allTextContents()).toEqual(["Could not save: sql: disk I/O error"]);
    expect(log.answered).not.toContain("hide_window");

    await allow();
    await menu("close-window");
    await expect.poll(() => log.answered.includes("hide_window")).toBe(true);
  });

  it("asks before quitting without an edit, stays when told, and quits once the edit is written", async () => {
    await openWindow();
    await newNoteWith("first words");
    await listed("first words");
    const allow = await refuseWrites();
    const log = recordCommands();
    await page.keyboard.type(" not yet stored");
    await control("quit-request", null);
    const question = page.getByRole("alertdialog", { name: "Some changes were not saved" });
    await question.waitFor();
    expect(log.answered).toContain("quit_cancel");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Stay and try again");
    await page.keyboard.press("Enter");
    await question.waitFor({ state: "detached" });
    expect(log.answered).not.toContain("quit_now");

    // Still open, and the quit can be tried again.
    await menu("quit");
    await question.waitFor();
    await page.keyboard.press("Escape");
    await question.waitFor({ state: "detached" });

    await allow();
    await menu("quit");
    await expect.poll(() => log.answered.includes("quit_now")).toBe(true);
    const written = log.bodies.findIndex((body) => body.includes("first words not yet stored"));
    expect(written).toBeGreaterThanOrEqual(0);
    expect(written).toBeLessThan(log.answered.lastIndexOf("quit_now"));
  });
});
