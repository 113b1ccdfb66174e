// The import benchmark's data and run, shared by the test-host and the
// in-app benchmark: a zipped vault of 10,000 Markdown notes of 2 KB in 150
// folders, with 200 images, read by the Markdown reader and written into
// the store through the real command layer.
import { zipSync } from "fflate";
import type { NotesRepo } from "../core/store/notesRepo";
import type { ReaderOptions, SourceFile } from "../importexport/bundle";
import { type ImportResult, importBundle } from "../importexport/importBundle";
import type { ReadBundle } from "../importexport/readerWorker";
import { mulberry32 } from "../core/store/testing";

export const IMPORT_BENCH = { notes: 10_000, images: 200, imageBytes: 100_000, bodyBytes: 2048, folders: 50 } as const;

const WORDS = "lorem ipsum dolor sit amet заметка проект встреча plan idea draft review budget".split(" ");

/** The same archive on every run. */
export function benchVault(): Uint8Array {
  const { notes, images, imageBytes, bodyBytes, folders } = IMPORT_BENCH;
  const rnd = mulberry32(21);
  const files: Record<string, Uint8Array> = {};
  const enc = new TextEncoder();
  for (let i = 0; i < images; i++) {
    const img = new Uint8Array(imageBytes);
    for (let k = 0; k < img.length; k++) img[k] = (rnd() * 256) | 0;
    files[`vault/assets/img${i}.png`] = img;
  }
  for (let i = 0; i < notes; i++) {
    let body = `---\ntitle: Note ${i}\ntags: [t${i % 20}, area/${i % 7}]\ncreated: 2024-01-02T03:04:05Z\n---\n`;
    if (i % 50 === 0) body += `![[img${(i / 50) % images}.png]]\n`;
    if (i % 3 === 0) body += `See [[Note ${i + 1}]] and #tag${i % 13}.\n`;
    while (body.length < bodyBytes) body += `${WORDS[(rnd() * WORDS.length) | 0]} `;
    files[`vault/folder${i % folders}/sub${i % 3}/note${i}.md`] = enc.encode(body);
  }
  return zipSync(files, { level: 6 });
}

export interface ImportFigures {
  result: ImportResult;
  zipBytes: number;
  readSeconds: number;
  writeSeconds: number;
  /** The longest time the thread ran without a break, while reading and while writing. */
  longestReadMs: number;
  longestWriteMs: number;
}

/** Reads and writes the vault, watching how long this thread stays busy at a time. */
export async function runImportBench(repo: NotesRepo, read: ReadBundle, zip: Uint8Array, now: () => number): Promise<ImportFigures> {
  let longest = 0;
  let last = now();
  const ticker = setInterval(() => {
    const t = now();
    longest = Math.max(longest, t - last);
    last = t;
  }, 5);
  try {
    const options: ReaderOptions = { language: "en" };
    const files: SourceFile[] = [{ name: "vault.zip", data: zip.slice() }];
    const started = now();
    const bundle = await read("mdzip", files, options, new AbortController().signal);
    const readDone = now();
    const longestReadMs = Math.max(longest, readDone - last);
    longest = 0;
    last = readDone;
    const result = await importBundle(repo, bundle, "Markdown — bench");
    const writeDone = now();
    return {
      result,
      zipBytes: zip.length,
      readSeconds: (readDone - started) / 1000,
      writeSeconds: (writeDone - readDone) / 1000,
      longestReadMs,
      longestWriteMs: Math.max(longest, writeDone - last),
    };
  } finally {
    clearInterval(ticker);
  }
}

export function formatImportFigures(where: string, f: ImportFigures): string {
  const { result } = f;
  return (
    `${where}: import of ${result.notes} notes, ${result.notebooks} notebooks, ${result.attachments} attachments, ${result.tags} tags ` +
    `from a ${(f.zipBytes / 1_048_576).toFixed(0)} MB zip: ${(f.readSeconds + f.writeSeconds).toFixed(2)} s ` +
    `(read ${f.readSeconds.toFixed(2)} s, write ${f.writeSeconds.toFixed(2)} s); longest busy stretch of the page thread: ` +
    `${f.longestReadMs.toFixed(0)} ms while reading, ${f.longestWriteMs.toFixed(0)} ms while writing`
  );
}
