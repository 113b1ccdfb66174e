// The Evernote import and the export inside the real app. The runner writes
// the export (bench/enexExport.ts) and starts a stand-in desktop portal whose
// file chooser answers with it, so the import goes the dialog's way: picked
// through the host, read in pieces by the reader worker, each part written
// as it is read. The export then saves every note through the save dialog.
// Each run is bracketed by marks in the secret store, for the runner to take
// the memory of the web process and the host around it.
import type { NotesRepo } from "../core/store/notesRepo";
import { exportMarkdownZip } from "../importexport/export/markdownZip";
import { repoExportSource } from "../importexport/export/repoSource";
import { runExport } from "../importexport/export/runExport";
import { importBundle } from "../importexport/importBundle";
import { type ImportProgress, runImport } from "../importexport/pipeline";
import { createWorkerReader, createWorkerStreamReader } from "../importexport/readerWorker";
import type { Platform } from "../ui/platform";

const MARK_SECRET = "iw.benchMark.v1";
/** The runner looks at the mark five times a second. */
const MARK_WAIT_MS = 800;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function marked<T>(platform: Platform, name: string, work: () => Promise<T>): Promise<T> {
  await platform.secrets.set(MARK_SECRET, `start:${name}`);
  await sleep(MARK_WAIT_MS);
  try {
    return await work();
  } finally {
    await platform.secrets.set(MARK_SECRET, `end:${name}`);
    await sleep(MARK_WAIT_MS);
  }
}

const mb = (n: number) => (n / 1_048_576).toFixed(0);

export async function runAppExportBench(platform: Platform, repo: NotesRepo, now: () => number): Promise<string> {
  const notes = (await repo.store.counts()).total;
  let zipBytes = 0;
  let reports = 0;
  // The longest the page went without a turn while the archive was built: a
  // timer due every 5 ms runs late by that much.
  let longestBlock = 0;
  let lastTurn = now();
  const turns = setInterval(() => {
    const t = now();
    longestBlock = Math.max(longestBlock, t - lastTurn);
    lastTurn = t;
  }, 5);
  const started = now();
  const outcome = await marked(platform, "export", () =>
    runExport(
      {
        flushAll: async () => {},
        build: async (report) => {
          const zip = await exportMarkdownZip(repoExportSource(repo), Date.now(), report);
          zipBytes = zip.length;
          return zip;
        },
        save: (name, bytes) => platform.files.save(name, bytes),
        texts: { saveFirst: (m) => m, failed: (m) => m },
      },
      () => (reports += 1),
    ),
  );
  const seconds = (now() - started - MARK_WAIT_MS) / 1000;
  clearInterval(turns);
  if (outcome.status !== "saved") throw new Error(`export ended ${outcome.status}${"message" in outcome ? `: ${outcome.message}` : ""}`);
  return `app: export of ${notes} notes to a ${mb(zipBytes)} MB zip, built and saved through the save dialog: ${seconds.toFixed(2)} s (${reports} progress reports; the page's longest wait for a turn ${longestBlock.toFixed(0)} ms)`;
}

/**
 * The import as the dialog runs it, in pieces; or `whole`, the file read at
 * once and its bundle written after (the way for a host without piece
 * reads), for comparison.
 */
export async function runAppEnexBench(platform: Platform, repo: NotesRepo, now: () => number, way: "pieces" | "whole" = "pieces"): Promise<string> {
  const progress: ImportProgress[] = [];
  const started = now();
  const files = way === "pieces" ? platform.files : { pickImport: platform.files.pickImport, readImport: platform.files.readImport };
  const outcome = await marked(platform, way === "pieces" ? "enex" : "enex read whole", () =>
    runImport(
      {
        files,
        read: createWorkerReader(),
        readStream: createWorkerStreamReader(),
        write: (bundle, title, signal, report) => importBundle(repo, bundle, title, { signal, progress: report }),
        texts: { tooBig: (n) => `too big: ${n}`, readFailed: (n, m) => `${n}: ${m}`, notebookTitle: (s, d) => `${s} — import ${d}` },
        language: "en",
      },
      "enex",
      new AbortController().signal,
      (p) => progress.push(p),
    ),
  );
  const seconds = (now() - started - MARK_WAIT_MS) / 1000;
  if (outcome.status !== "done") throw new Error(`the Evernote import ended ${outcome.status}`);
  const bytes = progress.filter((p) => p.unit === "bytes").at(-1);
  const { result } = outcome;
  const how = way === "pieces" ? "read in pieces by the reader worker and written as read" : "read whole, then written";
  return (
    `app: Evernote import of ${result.notes} notes and ${result.attachments} attachments from a ${mb(bytes?.total ?? 0)} MB export, ` +
    `${how}: ${seconds.toFixed(2)} s ` +
    `(${progress.length} progress reports, the last of the bytes at ${bytes?.done ?? 0} of ${bytes?.total ?? 0}; warnings ${result.warnings.length})`
  );
}
