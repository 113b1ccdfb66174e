// Prints how long a large Markdown vault takes to import through the test
// host, how much memory it took, and the longest stretch the page thread
// was busy at once; asserts nothing about speed.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { IMPORT_BENCH, benchVault } from "./importBench";
import { deriveKeySet } from "../core/keys/keySet";
import { initCrypto } from "../core/keys/sodium";
import { LocalStore } from "../core/store/localStore";
import { NotesRepo } from "../core/store/notesRepo";
import { importBundle } from "../importexport/importBundle";
import { type ImportPhase, runImport } from "../importexport/pipeline";
import { readInPage } from "../importexport/readerWorker";
import { createPlatform } from "../ui/platform/platform";
import { createTestHostTransport } from "../ui/platform/testHostTransport";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";

const { notes: NOTES, images: IMAGES } = IMPORT_BENCH;

let host: RunningTestHost;
let dir: string;

beforeAll(async () => {
  await initCrypto();
  host = await startTestHost();
  dir = mkdtempSync(join(tmpdir(), "iw-import-bench-"));
});

afterAll(async () => {
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

it(`imports a zipped vault of ${NOTES} notes and ${IMAGES} images through the test host`, async () => {
  const platform = createPlatform(createTestHostTransport(host.base, host.token));
  await platform.boot();
  const repo = new NotesRepo(await LocalStore.open(platform.driver), platform.blobs, deriveKeySet(new Uint8Array(32).fill(9)));
  const zip = benchVault();
  const path = join(dir, "vault.zip");
  writeFileSync(path, zip);
  await fetch(`${host.base}/control/pick`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify([path]),
  });

  // The longest time the thread was busy without a break, per phase.
  const longest: Partial<Record<ImportPhase, number>> = {};
  let phase: ImportPhase = "reading";
  let last = performance.now();
  const ticker = setInterval(() => {
    const now = performance.now();
    longest[phase] = Math.max(longest[phase] ?? 0, now - last);
    last = now;
  }, 5);
  const phaseStart: Partial<Record<ImportPhase, number>> = {};
  global.gc?.();
  const before = process.memoryUsage();
  let peakRss = before.rss;
  const sampler = setInterval(() => {
    peakRss = Math.max(peakRss, process.memoryUsage().rss);
  }, 20);
  const started = performance.now();
  const outcome = await runImport(
    {
      files: platform.files,
      read: readInPage,
      write: (bundle, title, signal, progress) => importBundle(repo, bundle, title, { signal, progress }),
      texts: { tooBig: (n) => n, readFailed: (n, m) => `${n}: ${m}`, notebookTitle: (s, d) => `${s} — import ${d}` },
      language: "en",
    },
    "mdzip",
    new AbortController().signal,
    (p) => {
      if (p.phase !== phase) {
        // The gap since the last tick belongs to the phase that just ended.
        longest[phase] = Math.max(longest[phase] ?? 0, performance.now() - last);
        last = performance.now();
        phase = p.phase;
      }
      phaseStart[p.phase] ??= performance.now();
    },
  );
  const seconds = (performance.now() - started) / 1000;
  clearInterval(ticker);
  clearInterval(sampler);
  if (outcome.status !== "done") throw new Error(`import ended ${outcome.status}`);
  const s = (from: number | undefined, to: number | undefined) => (((to ?? 0) - (from ?? 0)) / 1000).toFixed(2);
  const end = started + seconds * 1000;
  const mb = (n: number) => (n / 1_048_576).toFixed(0);
  process.stdout.write(
    [
      `import: ${outcome.result.notes} notes, ${outcome.result.notebooks} notebooks, ${outcome.result.attachments} attachments, ` +
        `${outcome.result.tags} tags from a ${mb(zip.length)} MB zip in ${seconds.toFixed(2)} s ` +
        `(read ${s(started, phaseStart.converting)} s, unpack+convert ${s(phaseStart.converting, phaseStart.writing)} s, write ${s(phaseStart.writing, end)} s)`,
      `import: memory growth ${mb(peakRss - before.rss)} MB peak RSS over the start (heap now ${mb(process.memoryUsage().heapUsed - before.heapUsed)} MB above)`,
      `import: longest busy stretch on this thread: convert ${(longest.converting ?? 0).toFixed(0)} ms (runs in the reader worker in the app), ` +
        `write ${(longest.writing ?? 0).toFixed(0)} ms, read ${(longest.reading ?? 0).toFixed(0)} ms`,
    ].join("\n") + "\n",
  );
});
