// Keystroke to paint in the note editor, in Chromium against the test host:
// a short note and a 100,000-word one, spell checking asked for as in the
// app, without and with the search's marks and typewriter scrolling (the word
// count runs in both). Prints figures; asserts nothing about speed.
import { rmSync } from "node:fs";
import { afterAll, beforeAll, it } from "vitest";
import { type Browser, launchBrowser } from "../e2e/browser";
import { type EditorPageBuild, buildEditorPage, openEditorPage, openNote } from "../e2e/editorPage";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";

declare global {
  interface Window {
    keyLatencies?: number[];
  }
}

let built: EditorPageBuild;
let host: RunningTestHost;
let browser: Browser;

beforeAll(async () => {
  built = await buildEditorPage();
  host = await startTestHost();
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  built?.remove();
});

/** Prose of about that many words, in paragraphs of five sentences. */
function words(count: number): string {
  const vocabulary = ["note", "garden", "quiet", "river", "encrypted", "window", "morning", "letter", "paper", "light"];
  const sentences: string[] = [];
  for (let i = 0; i < count; i += 12) {
    sentences.push(Array.from({ length: 12 }, (_, j) => vocabulary[(i + j * 7) % vocabulary.length]).join(" ") + ".");
  }
  const paragraphs: string[] = [];
  for (let i = 0; i < sentences.length; i += 5) paragraphs.push(sentences.slice(i, i + 5).join(" "));
  return paragraphs.join("\n\n");
}

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;

it("measures keystroke to paint while typing at about 80 words a minute", async () => {
  const page = await browser.context.newPage();
  // The time from the key event to just after the frame that shows it.
  await page.addInitScript(() => {
    window.keyLatencies = [];
    document.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => window.keyLatencies!.push(performance.now() - start)));
      },
      true,
    );
  });
  await openEditorPage(page, built, host);
  const rows: string[] = [];
  // The word count runs in every pass; the others add the search's marks (a
  // word on every line), typewriter scrolling, or both.
  const passes = [
    { label: "", marks: false, typewriter: false },
    { label: ", search marks", marks: true, typewriter: false },
    { label: ", typewriter", marks: false, typewriter: true },
    { label: ", all aids", marks: true, typewriter: true },
  ];
  for (const pass of passes) {
    await page.evaluate((p) => {
      window.harness!.search(p.marks ? "garden quiet" : "");
      window.harness!.typewriter(p.typewriter);
    }, pass);
    for (const [name, body] of [
      ["2 KB note", words(340)],
      ["100,000-word note", words(100_000)],
    ] as const) {
      await openNote(page, { title: name, body });
      if (pass.marks) await page.locator(".cm-search-match").first().waitFor();
      await page.locator(".cm-content").click();
      await page.keyboard.press("Control+End");
      await page.evaluate(() => (window.keyLatencies = []));
      await page.keyboard.type(" the quick brown fox jumps over the lazy dog and on", { delay: 75 });
      await page.waitForTimeout(300);
      const sorted = (await page.evaluate(() => window.keyLatencies!)).sort((a, b) => a - b);
      const label = `${name}${pass.label}`;
      rows.push(
        `${label.padEnd(32)} keys ${String(sorted.length).padStart(3)}  p50 ${percentile(sorted, 50).toFixed(1).padStart(6)} ms  p95 ${percentile(sorted, 95).toFixed(1).padStart(6)} ms  max ${(sorted.at(-1) ?? NaN).toFixed(1).padStart(6)} ms`,
      );
    }
  }
  // The same probe on a bare text area of the page: what the frame timing alone costs.
  await page.evaluate(() => {
    const area = document.createElement("textarea");
    area.id = "bench-baseline";
    document.body.prepend(area);
  });
  await page.locator("#bench-baseline").click();
  await page.evaluate(() => (window.keyLatencies = []));
  await page.keyboard.type(" the quick brown fox jumps over the lazy dog and on", { delay: 75 });
  await page.waitForTimeout(300);
  const baseline = (await page.evaluate(() => window.keyLatencies!)).sort((a, b) => a - b);
  rows.push(
    `${"plain text area".padEnd(32)} keys ${String(baseline.length).padStart(3)}  p50 ${percentile(baseline, 50).toFixed(1).padStart(6)} ms  p95 ${percentile(baseline, 95).toFixed(1).padStart(6)} ms  max ${(baseline.at(-1) ?? NaN).toFixed(1).padStart(6)} ms`,
  );
  process.stdout.write(`editor keystroke to paint (Chromium, test host)\n${rows.join("\n")}\n`);
  await page.close();
});
