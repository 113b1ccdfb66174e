// Screenshots of the notes list for review, in light and dark, English and
// Russian, wide and narrow, with a fixed clock so the row dates hold still;
// an accessibility check runs on the wide English shots.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { axeFindings } from "./axe";
import { type Browser, launchBrowser } from "./browser";
import { type ListPageBuild, buildListPage, loadListPage, openListPage } from "./notelistPage";
import { type LanguageName, shootMatrix } from "./screens";

let built: ListPageBuild;
let host: RunningTestHost;
let browser: Browser;
let page: Page;
let notebookId = "";
let emptyNotebookId = "";

const NOW = new Date(2026, 11, 31, 14, 5).getTime();
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const ID = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";

const NOTES: { title: string; body: string; at: number; pinned?: boolean; inNotebook?: boolean; trashed?: boolean }[] = [
  { title: "Planning the garden", body: "Planning the garden\nTomatoes go by the south wall, **beans** along the fence.", at: NOW - HOUR, pinned: true },
  { title: "", body: "# План на неделю\n- [ ] купить ёлку\n- [x] позвонить маме", at: NOW - 2 * HOUR, inNotebook: true },
  { title: "Trip to Kazan", body: `![IMG_0042.jpg](:/${ID})\nTrain at 7:40, the hotel is near the Kremlin. Plan a walk along the river.`, at: NOW - 20 * HOUR },
  { title: "Рецепт борща", body: "Свёкла, капуста, морковь, лук. Варить *два часа* на медленном огне, по плану.", at: NOW - 3 * DAY },
  { title: "Reading list", body: "1. [The Name of the Rose](https://example.invalid/rose)\n2. Мастер и Маргарита", at: NOW - 40 * DAY },
  { title: "", body: "", at: NOW - 200 * DAY },
  { title: "Meeting notes with a title long enough to be cut off at the edge of the row", body: "Budget plan, hiring, the office move in spring.", at: NOW - 400 * DAY, inNotebook: true },
  { title: "Old draft", body: "Nothing here anymore.", at: NOW - 5 * DAY, trashed: true },
];

beforeAll(async () => {
  built = await buildListPage();
  host = await startTestHost();
  browser = await launchBrowser();
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.clock.setFixedTime(NOW);
  await openListPage(page, built, host);
  [notebookId, emptyNotebookId] = await page.evaluate(async (notes) => {
    const h = window.listHarness!;
    const nb = await h.repo.createNotebook("Дом и дача");
    const empty = await h.repo.createNotebook("Empty");
    for (const n of notes) {
      const id = await h.putNote({ title: n.title, body: n.body, notebookId: n.inNotebook ? nb.id : null }, n.at, n.pinned);
      if (n.trashed) await h.repo.moveToTrash(id);
    }
    return [nb.id, empty.id];
  }, NOTES);
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  built?.remove();
});

const load = async (p: Page, lang: LanguageName) => {
  await loadListPage(p, host, lang);
  await p.locator(".nl-pane").waitFor();
};

async function openSecondRow(p: Page) {
  await p.locator("[role=option]").first().waitFor();
  await p.getByRole("searchbox").focus();
  await p.keyboard.press("ArrowDown");
  await p.keyboard.press("ArrowDown");
}

async function searchPlan(p: Page) {
  await p.locator("[role=option]").first().waitFor();
  const lang = await p.evaluate(() => document.documentElement.lang);
  await p.getByRole("searchbox").fill(lang === "ru" ? "пла" : "plan");
  await p.locator("[role=option] mark").first().waitFor();
}

async function notebookSearchNothing(p: Page) {
  await p.evaluate((id) => window.listHarness!.setView({ kind: "notebook", id }), notebookId);
  await p.locator("[role=option]").first().waitFor();
  await p.getByRole("searchbox").fill("zebra");
  await p.locator(".nl-empty").waitFor();
}

async function rowMenu(p: Page) {
  await p.locator("[role=option]").nth(1).click({ button: "right" });
  await p.getByRole("menu").waitFor();
}

async function trash(p: Page) {
  await p.evaluate(() => window.listHarness!.setView({ kind: "trash" }));
  await p.locator("[role=listitem]").first().waitFor();
  await p.locator("[role=listitem]").first().click();
}

async function emptyNotebook(p: Page) {
  await p.evaluate((id) => window.listHarness!.setView({ kind: "notebook", id }), emptyNotebookId);
  await p.locator(".nl-empty").waitFor();
}

const STATES: { name: string; prepare: (p: Page) => Promise<void> }[] = [
  { name: "list", prepare: openSecondRow },
  { name: "list-search", prepare: searchPlan },
  { name: "list-search-none-here", prepare: notebookSearchNothing },
  { name: "list-row-menu", prepare: rowMenu },
  { name: "list-trash", prepare: trash },
  { name: "list-empty-notebook", prepare: emptyNotebook },
];

describe("the notes list on screen", () => {
  const findings: Record<string, unknown> = {};
  const overflowing: string[] = [];

  it.each(STATES)("is shot in every theme, language and width: $name", async (state) => {
    const files = await shootMatrix(page, {
      name: state.name,
      load,
      prepare: state.prepare,
      inspect: async (p, shot) => {
        // Row texts end in an ellipsis; nothing else may run out of its row.
        const spilled = await p.evaluate(() =>
          [...document.querySelectorAll<HTMLElement>(".nl-row")].filter((r) => r.scrollWidth > r.clientWidth).map((r) => r.textContent),
        );
        overflowing.push(...spilled.map((t) => `${state.name} ${shot.lang} ${shot.width}: ${t}`));
        if (shot.lang !== "en" || shot.width !== "wide") return;
        const found = await axeFindings(p);
        if (found.length > 0) findings[`${state.name} ${shot.theme}`] = found;
      },
    });
    expect(files).toHaveLength(8);
  });

  it("has no serious accessibility findings and no row text running out of its row", () => {
    expect(findings).toEqual({});
    expect(overflowing).toEqual([]);
  });
});
