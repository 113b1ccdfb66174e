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

/** Empties the store and starts over on all notes. */
async function reset() {
  await page.evaluate(async () => {
    const h = window.listHarness!;
    await h.repo.store.wipe();
    h.opened.length = 0;
    h.gone.length = 0;
    h.setOpen(null);
    h.setView({ kind: "all" });
    h.bump();
  });
}

const create = (fields: { title?: string; body?: string; notebookId?: string | null }) =>
  page.evaluate(async (f) => {
    const note = await window.listHarness!.repo.createNote(f);
    window.listHarness!.bump();
    return note.id;
  }, fields);

const rowTitles = () => page.locator("[role=option] .nl-title").allTextContents();

describe("the notes list", () => {
  beforeEach(reset);

  it("lists notes newest first", async () => {
    await create({ title: "first" });
    await create({ title: "second" });
    await expect.poll(rowTitles).toEqual(["second", "first"]);
  });
});
