// Notices go a few seconds after they appear; a test that looks for one after
// slower steps can miss it on a busy machine. The page keeps the text of every
// notice it showed, so a test can ask afterwards.
import type { Page } from "playwright-core";
import { expect } from "vitest";

interface NoticeLog {
  texts: () => string[];
  forget: () => void;
}

/** Keeps every notice from now on, through any later load of the page. */
export async function recordNotices(page: Page): Promise<void> {
  await page.addInitScript(() => {
    // Each notice's texts in turn: one notice may be told again with new words.
    const shown = new Map<Element, string[]>();
    const forgotten = new WeakSet<Element>();
    const log: NoticeLog = {
      texts: () => [...shown.values()].flat(),
      forget: () => {
        shown.clear();
        for (const notice of document.querySelectorAll(".notice")) forgotten.add(notice);
      },
    };
    (window as unknown as { iwNotices: NoticeLog }).iwNotices = log;
    new MutationObserver(() => {
      for (const notice of document.querySelectorAll(".notice")) {
        if (forgotten.has(notice)) continue;
        const texts = shown.get(notice) ?? [];
        const text = notice.textContent ?? "";
        if (texts.at(-1) !== text) shown.set(notice, [...texts, text]);
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
}

/** Forgets the notices shown so far, the ones still on screen included. */
export async function forgetNotices(page: Page): Promise<void> {
  await page.evaluate(() => (window as unknown as { iwNotices: NoticeLog }).iwNotices.forget());
}

/** Waits until a notice holding the text was shown, even if it has gone since. */
export async function noticeShown(page: Page, text: string): Promise<void> {
  const texts = () => page.evaluate(() => (window as unknown as { iwNotices: NoticeLog }).iwNotices.texts());
  // Over the list, so that a failure names the notices there were.
  await expect.poll(texts, { timeout: 30_000 }).toContainEqual(expect.stringContaining(text));
}
