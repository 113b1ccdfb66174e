// Folding a notebook in the sidebar with 2,000 notebooks, in Chromium against
// the test host: from the click on the disclosure button to the frame that
// shows the tree without (or with) the subtree. Prints figures; asserts
// nothing about speed.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { type Browser, launchBrowser } from "../e2e/browser";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";

const ROOTS = 200;
const NOTEBOOKS = 2000;
const REPEATS = 20;

let host: RunningTestHost;
let browser: Browser;

beforeAll(async () => {
  host = await startTestHost({ IW_TESTHOST_LANGS: "en-US" });
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
});

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
const figures = (samples: number[]) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return `p50 ${percentile(sorted, 50).toFixed(1).padStart(6)} ms  p95 ${percentile(sorted, 95).toFixed(1).padStart(6)} ms  max ${(sorted.at(-1) ?? NaN).toFixed(1).padStart(6)} ms`;
};

async function execute(sql: string, params: unknown[]): Promise<void> {
  const response = await fetch(`${host.base}/ipc/db_execute`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify({ sql, params }),
  });
  if (!response.ok) throw new Error(`seeding failed: ${await response.text()}`);
}

/** 200 top-level notebooks with 9 inside each, in one statement. */
async function seed(): Promise<void> {
  await execute(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
     INSERT INTO items (id, type, deleted, updated_at, parent_id, current, pending)
     SELECT printf('00000002-0000-4000-8000-%012d', i), 'notebook', 0, ?3,
       CASE WHEN i < ?2 THEN NULL ELSE printf('00000002-0000-4000-8000-%012d', i % ?2) END,
       json_object('id', printf('00000002-0000-4000-8000-%012d', i), 'type', 'notebook',
         'createdAt', ?3, 'updatedAt', ?3, 'deleted', json('false'),
         'parentId', CASE WHEN i < ?2 THEN NULL ELSE printf('00000002-0000-4000-8000-%012d', i % ?2) END,
         'title', printf('Notebook %04d', i)),
       '{"changeId":null,"sent":[]}'
     FROM n`,
    [NOTEBOOKS, ROOTS, 1_700_000_000_000],
  );
}

/** From a click on the first fold button to just after the frame with `rows` notebook rows. */
function timeFold(page: Page, rows: number): Promise<number> {
  return page.evaluate(async (wanted) => {
    // The rows in view are in the page; their block is as tall as all of them.
    const count = () => document.querySelector<HTMLElement>(".sidebar .sb-block")!.offsetHeight / 32;
    const button = document.querySelector<HTMLElement>(".sidebar [data-toggle] button")!;
    const t0 = performance.now();
    button.click();
    await new Promise<void>((done) => {
      const check = () => (count() === wanted ? setTimeout(done) : requestAnimationFrame(check));
      requestAnimationFrame(check);
    });
    return performance.now() - t0;
  }, rows);
}

it(`folds a notebook among ${NOTEBOOKS} in the sidebar`, async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  // The first start creates the schema.
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.locator(".main-window").waitFor();
  await seed();
  await page.reload();
  await page.waitForFunction((n) => document.querySelector<HTMLElement>(".sidebar .sb-block")?.offsetHeight === n * 32, NOTEBOOKS, {
    timeout: 60_000,
  });
  const inPage = await page.evaluate(() => document.querySelectorAll(".sidebar .sb-block .sb-row").length);
  const collapse: number[] = [];
  const expand: number[] = [];
  for (let i = 0; i < REPEATS; i++) {
    collapse.push(await timeFold(page, NOTEBOOKS - 9));
    expand.push(await timeFold(page, NOTEBOOKS));
  }
  console.log(`sidebar, ${NOTEBOOKS} notebooks: ${inPage} notebook rows in the page`);
  console.log(`sidebar fold, ${NOTEBOOKS} notebooks: collapse ${figures(collapse)}`);
  console.log(`sidebar fold, ${NOTEBOOKS} notebooks: expand   ${figures(expand)}`);
  await page.close();
});
