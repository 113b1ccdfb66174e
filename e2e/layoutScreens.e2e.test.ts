// Screenshots of the main window for review: an empty library, the window
// with a note open, the sliding sidebar and the quit question, in both
// themes, languages and widths, checked for accessibility.
import { rmSync } from "node:fs";
import type { Page, Route } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { openAppPage } from "./appPage";
import { axeFindings } from "./axe";
import { type Browser, launchBrowser } from "./browser";
import { type LanguageName, shootMatrix } from "./screens";

let host: RunningTestHost;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  host = await startTestHost({ IW_TESTHOST_LANGS: "en-US" });
  browser = await launchBrowser();
  page = await browser.context.newPage();
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
});

async function menu(id: string): Promise<void> {
  const response = await fetch(`${host.base}/control/menu`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify(id),
  });
  expect(response.status).toBe(200);
}

async function load(p: Page, lang: LanguageName): Promise<void> {
  await p.unrouteAll();
  const stream = p.waitForResponse((r) => new URL(r.url()).pathname === "/events");
  await openAppPage(p, host, lang);
  await stream;
  await p.locator('.main-window .sb-row[data-view="all:all"] .sb-count').first().waitFor({ state: "attached" });
}

async function named(dialogTitle: RegExp, name: string): Promise<void> {
  const dialog = page.getByRole("dialog", { name: dialogTitle });
  await dialog.waitFor();
  await page.keyboard.type(name);
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
}

/** A small library made the way a user makes it. */
async function seed(): Promise<void> {
  await page.setViewportSize({ width: 1440, height: 900 });
  await load(page, "en");
  for (const name of ["Work", "Путешествия по Золотому кольцу и северным городам"]) {
    await menu("new-notebook");
    await named(/New notebook/, name);
  }
  await page.locator(".sb-row", { hasText: "Work" }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "New notebook inside" }).click();
  await named(/Nested notebook/, "Plans");
  const notes = [
    ["Quarterly plan", "Goals for the next quarter:\n\n- [x] Hire a designer\n- [ ] Ship the sync"],
    ["Список покупок", "Молоко, хлеб, яблоки."],
    ["Garden", "Plant the tulips before the first frost."],
  ];
  for (const [title, body] of notes) {
    const before = await page.locator(".nl-pane [data-id]").count();
    await menu("new-note");
    await expect.poll(() => page.locator(".nl-pane [data-id]").count()).toBe(before + 1);
    // The new note's empty title takes the focus once the note is loaded.
    await page.waitForFunction(() => {
      const field = document.activeElement as HTMLInputElement | null;
      return field?.getAttribute("aria-label") === "Title" && field.value === "";
    });
    await page.keyboard.type(title!);
    await page.keyboard.press("Enter");
    await page.keyboard.type(body!);
  }
  const tag = page.getByRole("combobox", { name: "Add tag" }).or(page.getByRole("textbox", { name: "Add tag" }));
  await tag.fill("ideas");
  await tag.press("Enter");
  await page.locator(".sb-row", { hasText: "ideas" }).waitFor();
  // Stored before the next load: the list shows the last body.
  await page.locator(".nl-pane [data-id]", { hasText: "Plant the tulips" }).waitFor();
}

async function openFirstNote(p: Page): Promise<void> {
  await p.locator(".nl-pane [data-id]").first().waitFor();
  await menu("find");
  await p.waitForFunction(() => document.activeElement instanceof HTMLInputElement);
  await p.keyboard.press("ArrowDown");
  await p.keyboard.press("Enter");
  await p.waitForFunction(() => document.activeElement?.classList.contains("cm-content"));
}

async function openDrawer(p: Page): Promise<void> {
  await p.locator(".nl-pane").getByRole("button", { name: /Sidebar|Боковая панель/ }).click();
  await p.locator(".side-drawer.open").waitFor();
}

async function askToQuit(p: Page): Promise<void> {
  await openFirstNote(p);
  await p.waitForTimeout(300);
  await p.route(`${host.base}/ipc/db_execute*`, (route: Route) => {
    const body = route.request().postData() ?? "";
    if (/\b(INSERT|UPDATE)\b/i.test(body)) void route.fulfill({ status: 400, contentType: "text/plain", body: "sql: disk I/O error" });
    else void route.continue();
  });
  await p.keyboard.type(" more");
  await menu("quit");
  await p.getByRole("alertdialog").waitFor();
}

describe("the main window on screen", () => {
  const findings: Record<string, unknown> = {};

  const check = async (p: Page, name: string, shot: { theme: string; lang: string; width: string }) => {
    if (shot.lang !== "en" || shot.width !== "wide") return;
    const found = await axeFindings(p);
    if (found.length > 0) findings[`${name} ${shot.theme}`] = found;
  };

  it("is shot with an empty library", async () => {
    const files = await shootMatrix(page, { name: "layout-welcome", load, inspect: (p, shot) => check(p, "welcome", shot) });
    expect(files).toHaveLength(8);
  });

  it("is shot with a note open, with the sliding sidebar and with the quit question", async () => {
    await seed();
    const main = await shootMatrix(page, {
      name: "layout-main",
      load,
      prepare: openFirstNote,
      inspect: (p, shot) => check(p, "main", shot),
    });
    const drawer = await shootMatrix(page, { name: "layout-drawer", load, prepare: openDrawer, widths: ["narrow"] });
    const quit = await shootMatrix(page, {
      name: "layout-quit",
      load,
      prepare: askToQuit,
      widths: ["wide"],
      inspect: (p, shot) => check(p, "quit", shot),
    });
    expect([main.length, drawer.length, quit.length]).toEqual([8, 4, 4]);
  });

  it("has no serious accessibility findings", () => {
    expect(findings).toEqual({});
  });
});
