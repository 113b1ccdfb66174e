// One import from the picked files to the written notebook: size check,
// reading, format check, the kind's reader and the write, with progress
// for the dialog and a cancel that writes nothing.
import { failureText } from "../ui/platform/platform";
import type { FileEntry } from "../ui/platform/types";
import type { BundleParts, ImportBundle, ImportKind, ReaderOptions, SourceFile, StreamedFile } from "./bundle";
import { ImportError } from "./errors";
import type { ImportResult } from "./importBundle";
import { NEEDED_FORM, mismatchMessage, sniff } from "./sniff";

export const MAX_IMPORT_BYTES = 209_715_200;
const PAINT_PAUSE_MS = 50;
/** Enough of a file's start to tell what it is. */
const SNIFF_BYTES = 4096;

export type Language = "en" | "ru";

/** The catalogue texts the pipeline needs, in the interface language. */
export interface ImportTexts {
  /** `import.tooBig`: the name(s) and the limit in bytes. */
  tooBig(name: string, limitBytes: number): string;
  /** `import.readFailed`. */
  readFailed(name: string, message: string): string;
  /** `ie.notebookTitle`. */
  notebookTitle(source: string, date: string): string;
}

export type ImportPhase = "reading" | "converting" | "writing";

export interface ImportProgress {
  phase: ImportPhase;
  /** Known once the reader has counted the notes (or the writer its attachments). */
  done?: number;
  total?: number;
  /** What is counted, when not notes: the Evernote reader counts the bytes it has read. */
  unit?: "bytes";
}

export interface ImportDeps {
  files: {
    pickImport(kind: string): Promise<FileEntry[]>;
    readImport(token: string): Promise<Uint8Array>;
    readImportPart?(token: string, offset: number, length: number): Promise<Uint8Array>;
  };
  /** Runs the kind's reader, off the main thread in the app. */
  read(kind: ImportKind, files: SourceFile[], options: ReaderOptions, signal: AbortSignal): Promise<ImportBundle>;
  /**
   * Reads an Evernote export a piece at a time instead of whole, handing the
   * bundle on in parts as they are read; with the host's piece reading only.
   */
  readStream?(kind: "enex", file: StreamedFile, options: ReaderOptions, signal: AbortSignal): BundleParts;
  /** Writes a bundle, or its parts as they come (reading and writing then overlap). */
  write(
    bundle: ImportBundle | BundleParts,
    title: string,
    signal: AbortSignal,
    progress: (done: number, total: number) => void,
  ): Promise<ImportResult>;
  texts: ImportTexts;
  language: Language;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

export type ImportOutcome = { status: "none" } | { status: "cancelled" } | { status: "done"; result: ImportResult };

const SOURCE: Record<ImportKind, string> = { jex: "Joplin", enex: "Evernote", mdzip: "Markdown", md: "Markdown" };

export function importNotebookTitle(kind: ImportKind, texts: ImportTexts, language: Language, now: number): string {
  const date = new Intl.DateTimeFormat(language === "ru" ? "ru-RU" : "en-US").format(new Date(now));
  return texts.notebookTitle(SOURCE[kind], date);
}

function isAbort(error: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (error instanceof DOMException && error.name === "AbortError");
}

/** The Evernote reader names its notebook after the file. */
function withoutEnex(name: string): string {
  return name.replace(/\.enex$/i, "");
}

export async function runImport(
  deps: ImportDeps,
  kind: ImportKind,
  signal: AbortSignal,
  onProgress: (progress: ImportProgress) => void = () => {},
): Promise<ImportOutcome> {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const now = deps.now ?? (() => Date.now());
  const picked = await deps.files.pickImport(kind);
  if (picked.length === 0) return { status: "none" };
  onProgress({ phase: "reading" });

  const readPart = deps.files.readImportPart?.bind(deps.files);
  // A file read in pieces is never held whole, so the size limit (there to
  // keep a whole file out of memory) does not apply to it.
  const streamed = kind === "enex" && deps.readStream !== undefined && readPart !== undefined && picked.length === 1;
  const total = picked.reduce((sum, f) => sum + f.size, 0);
  const oversized = picked.filter((f) => f.size > MAX_IMPORT_BYTES);
  if (!streamed && (oversized.length > 0 || total > MAX_IMPORT_BYTES)) {
    // Reading an oversized token once lets the host forget it.
    await Promise.all(oversized.map((f) => deps.files.readImport(f.token).catch(() => undefined)));
    const names = (oversized.length > 0 ? oversized : picked).map((f) => f.name).join(", ");
    throw new ImportError(deps.texts.tooBig(names, MAX_IMPORT_BYTES));
  }

  const readFailure = (entry: FileEntry, error: unknown) => {
    const message = failureText(error);
    return new ImportError(
      message === "too_large" ? deps.texts.tooBig(entry.name, MAX_IMPORT_BYTES) : deps.texts.readFailed(entry.name, message),
    );
  };
  if (streamed) return streamEnex(deps, picked[0] as FileEntry, signal, onProgress, readPart as NonNullable<typeof readPart>, readFailure);

  const files: SourceFile[] = [];
  for (const entry of picked) {
    if (signal.aborted) return { status: "cancelled" };
    try {
      files.push({ name: entry.name, data: await deps.files.readImport(entry.token) });
    } catch (error) {
      throw readFailure(entry, error);
    }
  }
  await sleep(PAINT_PAUSE_MS);
  if (signal.aborted) return { status: "cancelled" };

  const first = files[0] as SourceFile;
  if (kind !== "md") {
    const found = sniff(first.data);
    if (found !== NEEDED_FORM[kind]) throw new ImportError(mismatchMessage(first.name, found, kind, deps.language));
  }

  onProgress({ phase: "converting" });
  const options: ReaderOptions = {
    language: deps.language,
    progress: (done, count) => onProgress({ phase: "converting", done, total: count, ...(kind === "enex" ? { unit: "bytes" as const } : {}) }),
  };
  if (kind === "enex") options.notebookTitle = withoutEnex(first.name);
  try {
    const bundle = await deps.read(kind, kind === "md" ? files : [first], options, signal);
    if (signal.aborted) return { status: "cancelled" };
    const title = importNotebookTitle(kind, deps.texts, deps.language, now());
    onProgress({ phase: "writing" });
    const result = await deps.write(bundle, title, signal, (done, count) => onProgress({ phase: "writing", done, total: count }));
    return { status: "done", result };
  } catch (error) {
    if (isAbort(error, signal)) return { status: "cancelled" };
    throw error;
  }
}

/** The parts, then `after` once the last has been taken. */
async function* thenSay(parts: BundleParts, after: () => void): AsyncGenerator<ImportBundle> {
  yield* parts;
  after();
}

/**
 * An Evernote export read in pieces: its start for the format check, then
 * the whole file a piece at a time into the reader. The host keeps the
 * token until a piece reaches the end, so one that stops early lets it go.
 */
async function streamEnex(
  deps: ImportDeps,
  entry: FileEntry,
  signal: AbortSignal,
  onProgress: (progress: ImportProgress) => void,
  readPart: (token: string, offset: number, length: number) => Promise<Uint8Array>,
  readFailure: (entry: FileEntry, error: unknown) => ImportError,
): Promise<ImportOutcome> {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const now = deps.now ?? (() => Date.now());
  let ended = false;
  const read = async (offset: number, length: number) => {
    let piece: Uint8Array;
    try {
      piece = await readPart(entry.token, offset, length);
    } catch (error) {
      ended = true;
      throw readFailure(entry, error);
    }
    if (piece.length < length || offset + piece.length >= entry.size) ended = true;
    return piece;
  };
  try {
    const head = await read(0, SNIFF_BYTES);
    await sleep(PAINT_PAUSE_MS);
    if (signal.aborted) return { status: "cancelled" };
    const found = sniff(head);
    if (found !== NEEDED_FORM.enex) throw new ImportError(mismatchMessage(entry.name, found, "enex", deps.language));

    onProgress({ phase: "converting" });
    const options: ReaderOptions = {
      language: deps.language,
      notebookTitle: withoutEnex(entry.name),
      progress: (done, count) => onProgress({ phase: "converting", done, total: count, unit: "bytes" }),
    };
    // A file small enough to have come whole with its start is not asked for again.
    const file: StreamedFile = ended
      ? { name: entry.name, size: head.length, read: async (offset, length) => head.subarray(offset, offset + length) }
      : { name: entry.name, size: entry.size, read };
    const reader = deps.readStream as NonNullable<ImportDeps["readStream"]>;
    const title = importNotebookTitle("enex", deps.texts, deps.language, now());
    // Each part is written as it is read; once the last one is in, what is left is the commit.
    const parts = thenSay(reader("enex", file, options, signal), () => onProgress({ phase: "writing" }));
    const result = await deps.write(parts, title, signal, () => {});
    return { status: "done", result };
  } catch (error) {
    if (isAbort(error, signal)) return { status: "cancelled" };
    throw error;
  } finally {
    // A read past the end uses the token up.
    if (!ended) await readPart(entry.token, entry.size, 1).catch(() => undefined);
  }
}
