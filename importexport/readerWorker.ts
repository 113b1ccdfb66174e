// The page's side of the import reader worker: one worker per import,
// terminated when it answers or when the import is cancelled.
import { AppError } from "../core/errors";
import { type ImportBundle, type ImportKind, type ReaderOptions, type SourceFile, type StreamedFile, filePieces } from "./bundle";
import { CHUNK_BYTES, readEnexFileParts } from "./enex/reader";
import { ImportError } from "./errors";
import { type PieceMessage, type ReadMessage, type ReadRequest, answerReadRequest } from "./readerProtocol";

export interface ReaderWorker {
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
  addEventListener(type: string, listener: (event: Event) => void): void;
}

export type CreateReaderWorker = () => ReaderWorker;

const createModuleWorker: CreateReaderWorker = () =>
  new Worker(new URL("./reader.worker.ts", import.meta.url), { type: "module", name: "import-reader" });

export type ReadBundle = (kind: ImportKind, files: SourceFile[], options: ReaderOptions, signal: AbortSignal) => Promise<ImportBundle>;

/** Reads a file of the kind a piece at a time (Evernote exports only), its bundle in parts as they are read. */
export type ReadStream = (kind: "enex", file: StreamedFile, options: ReaderOptions, signal: AbortSignal) => AsyncGenerator<ImportBundle>;

function abortError(): DOMException {
  return new DOMException("import cancelled", "AbortError");
}

function settleFrom(message: ReadMessage, options: ReaderOptions): { bundle: ImportBundle } | { error: Error } | null {
  if (message.type === "progress") {
    options.progress?.(message.done, message.total);
    return null;
  }
  if (message.type === "want" || message.type === "part" || message.type === "parts-end") return null;
  if (message.type === "bundle") return { bundle: message.bundle };
  return { error: message.importError ? new ImportError(message.message) : new AppError(message.message) };
}

/** Reads in this thread: for tests, and where no worker can start. */
export const readInPage: ReadBundle = async (kind, files, options, signal) => {
  if (signal.aborted) throw abortError();
  let outcome: { bundle: ImportBundle } | { error: Error } | null = null;
  const request: ReadRequest = { kind, files, language: options.language };
  if (options.notebookTitle !== undefined) request.notebookTitle = options.notebookTitle;
  await answerReadRequest(request, (message) => {
    outcome = settleFrom(message, options) ?? outcome;
  });
  if (signal.aborted) throw abortError();
  const done = outcome as { bundle: ImportBundle } | { error: Error } | null;
  if (!done) throw new AppError("reader gave no answer");
  if ("error" in done) throw done.error;
  return done.bundle;
};

export function createWorkerReader(createWorker: CreateReaderWorker = createModuleWorker): ReadBundle {
  return (kind, files, options, signal) => {
    if (signal.aborted) return Promise.reject(abortError());
    let worker: ReaderWorker;
    try {
      worker = createWorker();
    } catch {
      return readInPage(kind, files, options, signal);
    }
    return new Promise<ImportBundle>((resolve, reject) => {
      let settled = false;
      const finish = () => {
        if (settled) return false;
        settled = true;
        worker.terminate();
        signal.removeEventListener("abort", onAbort);
        return true;
      };
      const onAbort = () => {
        if (finish()) reject(abortError());
      };
      signal.addEventListener("abort", onAbort);
      worker.addEventListener("message", (event) => {
        const outcome = settleFrom((event as MessageEvent).data as ReadMessage, options);
        if (!outcome || !finish()) return;
        if ("error" in outcome) reject(outcome.error);
        else resolve(outcome.bundle);
      });
      const onFailure = (event: Event) => {
        event.preventDefault();
        if (finish()) reject(new AppError("import reader stopped"));
      };
      worker.addEventListener("error", onFailure);
      worker.addEventListener("messageerror", onFailure);
      const request: ReadRequest = { kind, files, language: options.language };
      if (options.notebookTitle !== undefined) request.notebookTitle = options.notebookTitle;
      // The file bytes move into the worker; the page has no further use for them.
      const transfer = [...new Set(files.map((f) => f.data.buffer).filter((b): b is ArrayBuffer => b instanceof ArrayBuffer))];
      try {
        worker.postMessage(request, transfer);
      } catch {
        if (finish()) readInPage(kind, files, options, signal).then(resolve, reject);
      }
    });
  };
}

/** Streams in this thread: for tests, and where no worker can start. */
export const readStreamInPage: ReadStream = (_kind, file, options, signal) => partsInPage(file, options, signal);

async function* partsInPage(file: StreamedFile, options: ReaderOptions, signal: AbortSignal): AsyncGenerator<ImportBundle> {
  if (signal.aborted) throw abortError();
  for await (const part of readEnexFileParts(file, options)) {
    if (signal.aborted) throw abortError();
    yield part;
  }
  if (signal.aborted) throw abortError();
}

/** Parts read ahead of the writer: enough to keep both busy, few enough to keep memory to a part or two. */
const PARTS_AHEAD = 2;

/** What the worker has sent and the writer not yet taken, and the one waiting for it. */
class PartQueue {
  private readonly parts: ImportBundle[] = [];
  private end: { error: unknown } | { done: true } | null = null;
  private wakeTaker: (() => void) | null = null;
  private wakeSender: (() => void) | null = null;

  push(part: ImportBundle): void {
    this.parts.push(part);
    this.wake();
  }
  close(end: { error: unknown } | { done: true }): void {
    this.end ??= end;
    this.wake();
    this.wakeSender?.();
  }
  /** Settles once the writer has room for another part (or the reading has ended). */
  async room(): Promise<void> {
    while (this.parts.length >= PARTS_AHEAD && !this.end) await new Promise<void>((r) => (this.wakeSender = r));
  }
  async take(): Promise<IteratorResult<ImportBundle>> {
    for (;;) {
      const part = this.parts.shift();
      if (part) {
        const sender = this.wakeSender;
        this.wakeSender = null;
        sender?.();
        return { done: false, value: part };
      }
      if (this.end) {
        if ("error" in this.end) throw this.end.error;
        return { done: true, value: undefined };
      }
      await new Promise<void>((r) => (this.wakeTaker = r));
    }
  }
  private wake(): void {
    const taker = this.wakeTaker;
    this.wakeTaker = null;
    taker?.();
  }
}

/**
 * The worker reads while the page hands it the file's pieces, each one read
 * from the host only when the worker asks for it and the writer has room
 * for the parts it makes, so neither side ever holds more than a piece of
 * the file and a few parts of the bundle. Stopping the parts early (the
 * writer failed) ends the worker.
 */
export function createWorkerStreamReader(createWorker: CreateReaderWorker = createModuleWorker, pieceBytes = CHUNK_BYTES): ReadStream {
  return (kind, file, options, signal) => workerParts(createWorker, pieceBytes, kind, file, options, signal);
}

async function* workerParts(
  createWorker: CreateReaderWorker,
  pieceBytes: number,
  kind: "enex",
  file: StreamedFile,
  options: ReaderOptions,
  signal: AbortSignal,
): AsyncGenerator<ImportBundle> {
  if (signal.aborted) throw abortError();
  let worker: ReaderWorker;
  try {
    worker = createWorker();
  } catch {
    yield* readStreamInPage(kind, file, options, signal);
    return;
  }
  const queue = new PartQueue();
  const pieces = filePieces(file, pieceBytes);
  let settled = false;
  const finish = () => {
    if (settled) return;
    settled = true;
    worker.terminate();
    signal.removeEventListener("abort", onAbort);
    void pieces.return(undefined);
    // A piece waiting for room is not sent now.
    queue.close({ done: true });
  };
  const fail = (error: unknown) => {
    queue.close({ error });
    finish();
  };
  const onAbort = () => fail(abortError());
  signal.addEventListener("abort", onAbort);
  const sendNext = async () => {
    try {
      await queue.room();
      if (settled) return;
      const next = await pieces.next();
      if (settled) return;
      const message: PieceMessage = next.done ? { type: "end" } : { type: "piece", data: next.value };
      const transfer = !next.done && next.value.buffer instanceof ArrayBuffer ? [next.value.buffer] : [];
      worker.postMessage(message, transfer);
    } catch (error) {
      fail(error);
    }
  };
  worker.addEventListener("message", (event) => {
    if (settled) return;
    const message = (event as MessageEvent).data as ReadMessage;
    if (message.type === "want") void sendNext();
    else if (message.type === "part") queue.push(message.part);
    else if (message.type === "parts-end") {
      queue.close({ done: true });
      finish();
    } else {
      const outcome = settleFrom(message, options);
      if (outcome && "error" in outcome) fail(outcome.error);
    }
  });
  const onFailure = (event: Event) => {
    event.preventDefault();
    fail(new AppError("import reader stopped"));
  };
  worker.addEventListener("error", onFailure);
  worker.addEventListener("messageerror", onFailure);
  const request: ReadRequest = { kind, files: [], language: options.language, stream: { size: file.size } };
  if (options.notebookTitle !== undefined) request.notebookTitle = options.notebookTitle;
  try {
    worker.postMessage(request, []);
  } catch {
    finish();
    yield* readStreamInPage(kind, file, options, signal);
    return;
  }
  try {
    for (;;) {
      const next = await queue.take();
      if (next.done) return;
      yield next.value;
    }
  } finally {
    finish();
  }
}
