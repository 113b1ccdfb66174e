// Prints how long an Evernote export of 10,000 notes with 500 images takes
// to import through the test host, read in pieces (as the app does) and read
// whole, and how much memory the page and the host took; asserts nothing
// about speed.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { deriveKeySet } from "../core/keys/keySet";
import { initCrypto } from "../core/keys/sodium";
import { LocalStore } from "../core/store/localStore";
import { NotesRepo } from "../core/store/notesRepo";
import { type BundleParts, type ImportBundle, isBundle } from "../importexport/bundle";
import { importBundle } from "../importexport/importBundle";
import { type ImportPhase, runImport } from "../importexport/pipeline";
import { readInPage, readStreamInPage } from "../importexport/readerWorker";
import { createPlatform } from "../ui/platform/platform";
import { createTestHostTransport } from "../ui/platform/testHostTransport";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { ENEX_BENCH, writeExport } from "./enexExport";

// IW_ENEX_BENCH_NOTES=180000 makes an export of about 1 GB (a few minutes).
const NOTES = Number(process.env.IW_ENEX_BENCH_NOTES) || ENEX_BENCH.notes;
const IMAGES = Math.floor((NOTES * ENEX_BENCH.images) / ENEX_BENCH.notes);
/** Only the import in pieces: the whole read of a large export would be refused for its size. */
const PIECES_ONLY = NOTES > ENEX_BENCH.notes;

let dir: string;
let path: string;
let size: number;

beforeAll(async () => {
  await initCrypto();
  dir = mkdtempSync(join(tmpdir(), "iw-enex-bench-"));
  path = join(dir, "Notebook.enex");
  size = writeExport(path, NOTES);
});

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Resident memory of a process, from /proc; 0 where it cannot be read. */
function rssOf(pid: number | undefined): number {
  if (pid === undefined) return 0;
  try {
    const m = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

type Mode = "whole" | "pieces";

/** At most `count` of the values, spread evenly, the last one always among them. */
function evenly(values: number[], count: number): number[] {
  if (values.length <= count) return values;
  return Array.from({ length: count }, (_, i) => values[Math.round(((i + 1) * (values.length - 1)) / count)] as number);
}

/** One import on a fresh test host: read whole, or in pieces with each part written as it is read. */
async function importOnce(mode: Mode): Promise<string> {
  const host: RunningTestHost = await startTestHost();
  try {
    const platform = createPlatform(createTestHostTransport(host.base, host.token));
    await platform.boot();
    const repo = new NotesRepo(await LocalStore.open(platform.driver), platform.blobs, deriveKeySet(new Uint8Array(32).fill(9)));
    await fetch(`${host.base}/control/pick`, {
      method: "POST",
      headers: { "x-iw-token": host.token, "content-type": "application/json" },
      body: JSON.stringify([path]),
    });

    // With --expose-gc: what the page keeps (heap and buffers after a
    // collection) as the parts go by, which stays flat when memory holds a
    // part and not the export.
    const retained: number[] = [];
    const heldNow = () => {
      global.gc?.();
      const m = process.memoryUsage();
      return m.heapUsed + m.arrayBuffers;
    };
    async function* kept(parts: BundleParts): AsyncGenerator<ImportBundle> {
      let n = 0;
      for await (const part of parts) {
        if (global.gc && n++ % 15 === 0) retained.push(heldNow());
        yield part;
      }
    }
    const phaseStart: Partial<Record<ImportPhase, number>> = {};
    let progressCalls = 0;
    global.gc?.();
    const heldBefore = global.gc ? heldNow() : 0;
    const before = { page: process.memoryUsage().rss, host: rssOf(host.pid) };
    const peak = { ...before };
    const sampler = setInterval(() => {
      peak.page = Math.max(peak.page, process.memoryUsage().rss);
      peak.host = Math.max(peak.host, rssOf(host.pid));
    }, 20);
    const started = performance.now();
    const outcome = await runImport(
      {
        files: mode === "whole" ? { pickImport: platform.files.pickImport, readImport: platform.files.readImport } : platform.files,
        read: readInPage,
        readStream: readStreamInPage,
        write: (bundle, title, signal, progress) => importBundle(repo, isBundle(bundle) ? bundle : kept(bundle), title, { signal, progress }),
        texts: { tooBig: (n) => n, readFailed: (n, m) => `${n}: ${m}`, notebookTitle: (s, d) => `${s} — import ${d}` },
        language: "en",
      },
      "enex",
      new AbortController().signal,
      (p) => {
        phaseStart[p.phase] ??= performance.now();
        progressCalls += 1;
      },
    );
    const seconds = (performance.now() - started) / 1000;
    clearInterval(sampler);
    if (outcome.status !== "done") throw new Error(`import ended ${outcome.status}`);
    const s = (from: number | undefined, to: number | undefined) => (((to ?? 0) - (from ?? 0)) / 1000).toFixed(2);
    const end = started + seconds * 1000;
    const mb = (n: number) => (n / 1_048_576).toFixed(0);
    const phases =
      mode === "whole"
        ? `read ${s(started, phaseStart.converting)} s, parse+convert ${s(phaseStart.converting, phaseStart.writing)} s, write ${s(phaseStart.writing, end)} s`
        : `read, convert and write side by side ${s(started, phaseStart.writing)} s, commit ${s(phaseStart.writing, end)} s`;
    return [
      `enex import (${mode === "whole" ? "read whole, then written" : "read in pieces, each part written as read"}): ` +
        `${outcome.result.notes} notes, ${outcome.result.attachments} attachments, ${outcome.result.tags} tags ` +
        `from a ${mb(size)} MB export in ${seconds.toFixed(2)} s (${phases}; ${progressCalls} progress reports)`,
      `enex import (${mode}): memory growth, peak RSS over the start: page ${mb(peak.page - before.page)} MB, ` +
        `host ${mb(peak.host - before.host)} MB; warnings ${outcome.result.warnings.length}`,
      ...(retained.length > 0
        ? [`enex import (${mode}): kept by the page after a collection, evenly over the parts: ${evenly(retained, 12).map((r) => mb(r - heldBefore)).join(", ")} MB`]
        : []),
    ].join("\n");
  } finally {
    await host.stop();
  }
}

it(`imports an Evernote export of ${NOTES} notes and ${IMAGES} images through the test host`, async () => {
  // In pieces first, so that what the whole read leaves behind cannot count against it.
  const pieces = await importOnce("pieces");
  const whole = PIECES_ONLY ? "" : await importOnce("whole");
  process.stdout.write(`${pieces}\n${whole}\n`);
});
