// The notes list's first screen in Chromium against the test host, at
// 10,000 and 50,000 notes: from a view switch, and from the bump after one
// edit, to the frame that shows the new rows. Prints figures; asserts
// nothing about speed.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { type Browser, launchBrowser } from "../e2e/browser";
import { type ListPageBuild, buildListPage, openListPage } from "../e2e/notelistPage";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";

let built: ListPageBuild;
let browser: Browser;

beforeAll(async () => {
  built = await buildListPage();
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  built?.remove();
});

const REPEATS = 20;
const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
const figures = (samples: number[]) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return `p50 ${percentile(sorted, 50).toFixed(1).padStart(6)} ms  p95 ${percentile(sorted, 95).toFixed(1).padStart(6)} ms  max ${(sorted.at(-1) ?? NaN).toFixed(1).padStart(6)} ms`;
};

/** From `act` to just after the frame in which the first row reads `title`. */
function timeToFirstRow(page: Page, act: "view" | "edit", title: string): Promise<number> {
  return page.evaluate(
    async ([how, wanted]) => {
      const h = window.listHarness!;
      const first = () => document.querySelector("[role=option][aria-posinset='1'] .nl-title")?.textContent;
      let t0: number;
      if (how === "view") {
        t0 = performance.now();
        h.setView({ kind: "all" });
      } else {
        const top = document.querySelector<HTMLElement>("[role=option][aria-posinset='1']")!.dataset.id!;
        await h.repo.updateNote(top, { title: wanted });
        t0 = performance.now();
        h.bump();
      }
      await new Promise<void>((done) => {
        const check = () => (first() === wanted ? setTimeout(done) : requestAnimationFrame(check));
        requestAnimationFrame(check);
      });
      return performance.now() - t0;
    },
    [act, title] as const,
  );
}

async function measure(page: Page, notes: number): Promise<string[]> {
  await page.evaluate((n) => window.listHarness!.seed(n), notes);
  await page.reload();
  await page.waitForFunction(() => window.listHarness !== undefined);
  await page.locator("[role=option]").first().waitFor({ timeout: 120_000 });
  const top = (await page.locator("[role=option][aria-posinset='1'] .nl-title").textContent()) ?? "";

  const switches: number[] = [];
  for (let i = 0; i < REPEATS; i++) {
    await page.evaluate(() => window.listHarness!.setView({ kind: "trash" }));
    await page.locator(".nl-empty").waitFor();
    switches.push(await timeToFirstRow(page, "view", top));
  }
  const bumps: number[] = [];
  for (let i = 0; i < REPEATS; i++) bumps.push(await timeToFirstRow(page, "edit", `edited ${i}`));
  const mounted = await page.locator("[role=option]").count();

  // A sort change re-sorts every key in the page: from the menu's choice to the frame that shows it.
  const sortChange = async (label: string) => {
    await page.getByRole("button", { name: "Sort" }).click();
    const before = await page.locator("[role=option][aria-posinset='1'] .nl-title").textContent();
    const item = page.getByRole("menuitemcheckbox", { name: label });
    await item.evaluate((element) => {
      (window as unknown as { sortStart: number }).sortStart = performance.now();
      (element as HTMLElement).click();
    });
    return page.evaluate(
      (previous) =>
        new Promise<number>((done) => {
          const check = () => {
            const first = document.querySelector("[role=option][aria-posinset='1'] .nl-title")?.textContent;
            if (first && first !== previous) setTimeout(() => done(performance.now() - (window as unknown as { sortStart: number }).sortStart));
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        }),
      before,
    );
  };
  const sorts: number[] = [];
  for (let i = 0; i < 5; i++) {
    sorts.push(await sortChange("By title"));
    sorts.push(await sortChange("By date modified"));
  }
  // Search as you type: from the last key to the frame that shows the hits (the 120 ms wait included).
  // The generated notes share one small vocabulary, so every query matches most of them: a worst case.
  const searches: number[] = [];
  for (const query of ["riv", "сад", "morn", "письм", "quiet win"]) {
    searches.push(
      await page.evaluate(
        (text) =>
          new Promise<number>((done) => {
            const box = document.querySelector<HTMLInputElement>("input[type=search]")!;
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
            setter.call(box, text);
            const t0 = performance.now();
            box.dispatchEvent(new Event("input", { bubbles: true }));
            const check = () => (document.querySelector("[role=option] mark") ? setTimeout(() => done(performance.now() - t0)) : requestAnimationFrame(check));
            requestAnimationFrame(check);
          }),
        query,
      ),
    );
    await page.getByRole("searchbox").fill("");
    await page.locator("[role=option] mark").first().waitFor({ state: "detached" });
  }

  return [
    `${String(notes).padStart(6)} notes  search, last key to hits painted  ${figures(searches)}`,
    `${String(notes).padStart(6)} notes  view switch to first screen  ${figures(switches)}`,
    `${String(notes).padStart(6)} notes  bump after an edit to repaint  ${figures(bumps)}  (rows in the page: ${mounted})`,
    `${String(notes).padStart(6)} notes  sort change to repaint  ${figures(sorts)}`,
  ];
}

it("measures the list's first screen at 10,000 and 50,000 notes", async () => {
  const rows: string[] = [];
  // IW_LIST_BENCH_NOTES=10000 measures one size alone.
  const sizes = process.env.IW_LIST_BENCH_NOTES ? [Number(process.env.IW_LIST_BENCH_NOTES)] : [10_000, 50_000];
  for (const notes of sizes) {
    // A host of its own for each size, so the data set is exactly that many notes.
    const host: RunningTestHost = await startTestHost();
    const page = await browser.context.newPage();
    try {
      await openListPage(page, built, host);
      rows.push(...(await measure(page, notes)));
    } finally {
      await page.close();
      await host.stop();
    }
  }
  process.stdout.write(`notes list first screen (Chromium, test host)\n${rows.join("\n")}\n`);
});
