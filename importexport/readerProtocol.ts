// Messages between the page and the import reader worker, and the worker's
// handling of one request, kept here so tests can run it in-process.
import type { ImportBundle, ImportKind, ReaderOptions, SourceFile } from "./bundle";
import { readEnexParts } from "./enex/reader";
import { ImportError } from "./errors";
import { readerFor } from "./readers";

export interface ReadRequest {
  kind: ImportKind;
  files: SourceFile[];
  language: ReaderOptions["language"];
  notebookTitle?: string;
  /** The file comes in pieces after the request, each one asked for with "want" (Evernote exports). */
  stream?: { size: number };
}

export type ReadMessage =
  | { type: "progress"; done: number; total: number }
  | { type: "want" }
  | { type: "bundle"; bundle: ImportBundle }
  /** One part of a streamed file's bundle; the page answers "piece" messages only while it keeps up. */
  | { type: "part"; part: ImportBundle }
  /** The last part of a streamed file has been sent. */
  | { type: "parts-end" }
  | { type: "error"; message: string; importError: boolean };

/** What the page sends a streaming reader after its request: the next piece, or the end of the file. */
export type PieceMessage = { type: "piece"; data: Uint8Array } | { type: "end" };

export function isPieceMessage(message: unknown): message is PieceMessage {
  const type = (message as { type?: unknown } | null)?.type;
  return type === "piece" || type === "end";
}

/**
 * The pieces of a streamed file as the page sends them: the next one is
 * asked for only once the reader has used the one before, so at most one
 * piece is on its way or waiting at any time.
 */
export class PieceInbox {
  private waiting: ((message: PieceMessage) => void) | null = null;

  constructor(private readonly ask: () => void) {}

  deliver(message: PieceMessage): void {
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.(message);
  }

  async *pieces(): AsyncGenerator<Uint8Array> {
    for (;;) {
      const next = await new Promise<PieceMessage>((resolve) => {
        this.waiting = resolve;
        this.ask();
      });
      if (next.type === "end") return;
      yield next.data;
    }
  }
}

/** Runs the request's reader, telling progress and the answer through `post`. */
export async function answerReadRequest(
  request: ReadRequest,
  post: (message: ReadMessage, transfer?: Transferable[]) => void,
  pieces?: AsyncIterable<Uint8Array>,
): Promise<void> {
  try {
    const options: ReaderOptions = {
      language: request.language,
      progress: (done, total) => post({ type: "progress", done, total }),
    };
    if (request.notebookTitle !== undefined) options.notebookTitle = request.notebookTitle;
    if (request.stream && pieces) {
      for await (const part of readStreamed(request.kind, pieces, { ...options, totalBytes: request.stream.size })) {
        post({ type: "part", part }, resourceBuffers(part));
      }
      post({ type: "parts-end" });
      return;
    }
    const bundle = await readerFor(request.kind)(request.files, options);
    post({ type: "bundle", bundle }, resourceBuffers(bundle));
  } catch (error) {
    post({
      type: "error",
      message: error instanceof Error ? error.message : String(error),
      importError: error instanceof ImportError,
    });
  }
}

/** Resource bytes move rather than copy; several resources may share one buffer. */
function resourceBuffers(bundle: ImportBundle): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>();
  for (const r of bundle.resources) if (r.data.buffer instanceof ArrayBuffer) buffers.add(r.data.buffer);
  return [...buffers];
}

function readStreamed(
  kind: ImportKind,
  pieces: AsyncIterable<Uint8Array>,
  options: ReaderOptions & { totalBytes: number },
): AsyncIterable<ImportBundle> {
  if (kind !== "enex") throw new ImportError(`no streaming reader for ${kind}`);
  return readEnexParts(pieces, options);
}

/** The worker's handling of every message it gets: a request, then for a streamed file its pieces. */
export function workerMessageHandler(post: (message: ReadMessage, transfer?: Transferable[]) => void): (data: unknown) => void {
  let inbox: PieceInbox | null = null;
  return (data) => {
    if (isPieceMessage(data)) {
      inbox?.deliver(data);
      return;
    }
    const request = data as ReadRequest;
    inbox = request.stream ? new PieceInbox(() => post({ type: "want" })) : null;
    void answerReadRequest(request, post, inbox?.pieces());
  };
}
