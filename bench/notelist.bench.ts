// The notes list's first screen in Chromium against the test host, at
// 10,000 and 50,000 notes: from a view switch, and from the bump after one
// edit, to the frame that shows the new rows. Prints figures; asserts
// nothing about speed.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { type Browser, launchBrowser } from "../e2e/browser";
import { type ListPageBuild, buildListPage, openListPage, routeListPage } from "../e2e/notelistPage";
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

async function measure(page: Page, host: RunningTestHost, notes: number): Promise<string[]> {
  await page.evaluate((n) => window.listHarness!.seed(n), notes);
  await routeListPage(page, built, host);
  await page.reload();
  await page.waitForFunction(() => window.listHarness !== undefined);
  await page.locator("[role=option]").first().waitFor({ timeout: 120_000 });
  // Held by Playwright, each of the host's commands would take several milliseconds longer.
  await page.unrouteAll();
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

  // Opening a note: from the click on its row to the frame that shows its body in the editor,
  // over notes spread through the list.
  const opens: number[] = [];
  for (let i = 0; i < 30; i++) {
    const where = ((i * 7919) % 997) / 997;
    opens.push(
      await page.evaluate(async (fraction) => {
        const h = window.listHarness!;
        const scroller = document.querySelector<HTMLElement>(".nl-scroll")!;
        scroller.scrollTop = Math.floor(fraction * (scroller.scrollHeight - scroller.clientHeight));
        const frame = () => new Promise((done) => requestAnimationFrame(done));
        const open = document.querySelector<HTMLElement>("[role=option][aria-selected=true]")?.dataset.id;
        let row: HTMLElement | undefined;
        for (let tries = 0; tries < 200 && !row; tries++) {
          await frame();
          const box = scroller.getBoundingClientRect();
          row = [...document.querySelectorAll<HTMLElement>("[role=option]")].find((r) => {
            const at = r.getBoundingClientRect();
            return at.top >= box.top && at.bottom <= box.bottom && r.dataset.id !== open && r.querySelector(".nl-title")?.textContent;
          });
        }
        const note = (await h.repo.get(row!.dataset.id!)) as { body: string };
        const firstLine = note.body.split("\n")[0]!;
        const shown = () => document.querySelector(".cm-content .cm-line")?.textContent === firstLine;
        const t0 = performance.now();
        row!.click();
        await new Promise<void>((done) => {
          const check = () => (shown() ? setTimeout(done) : requestAnimationFrame(check));
          requestAnimationFrame(check);
        });
        return performance.now() - t0;
      }, where),
    );
  }

  // Typing into the open note, a pause after each word so that each word's commit and the
  // list's query after it fall in between: the page's long tasks, and keystroke to paint.
  await page.evaluate(() => {
    const w = window as unknown as { longTasks: number[]; keyLatencies: number[] };
    w.longTasks = [];
    w.keyLatencies = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.longTasks.push(entry.duration);
    }).observe({ type: "longtask" });
    document.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => w.keyLatencies.push(performance.now() - start)));
      },
      true,
    );
  });
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  for (const word of "the quick brown fox jumps over the lazy dog and on ".repeat(4).split(/(?<= )/)) {
    await page.keyboard.type(word, { delay: 75 });
    await page.waitForTimeout(250);
  }
  await page.waitForTimeout(500);
  const typing = await page.evaluate(() => {
    const w = window as unknown as { longTasks: number[]; keyLatencies: number[] };
    return { longTasks: w.longTasks, keyLatencies: w.keyLatencies };
  });

  return [
    `${String(notes).padStart(6)} notes  typing with the list beside it: ${typing.longTasks.filter((d) => d > 50).length} tasks over 50 ms (longest ${Math.max(0, ...typing.longTasks).toFixed(0)} ms); keystroke to paint ${figures(typing.keyLatencies)}`,
    `${String(notes).padStart(6)} notes  open a note, row click to body painted  ${figures(opens)}`,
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
      await openListPage(page, built, host, "en", true);
      await page.unrouteAll();
      rows.push(...(await measure(page, host, notes)));
    } finally {
      await page.close();
      await host.stop();
    }
  }
  process.stdout.write(`notes list first screen (Chromium, test host)\n${rows.join("\n")}\n`);
});
