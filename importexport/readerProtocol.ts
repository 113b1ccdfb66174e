// Messages between the page and the import reader worker, and the worker's
// handling of one request, kept here so tests can run it in-process.
import type { ImportBundle, ImportKind, ReaderOptions, SourceFile } from "./bundle";
import { ImportError } from "./errors";
import { readerFor } from "./readers";

export interface ReadRequest {
  kind: ImportKind;
  files: SourceFile[];
  language: ReaderOptions["language"];
  notebookTitle?: string;
}

export type ReadMessage =
  | { type: "progress"; done: number; total: number }
  | { type: "bundle"; bundle: ImportBundle }
  | { type: "error"; message: string; importError: boolean };

/** Runs the request's reader, telling progress and the answer through `post`. */
export async function answerReadRequest(
  request: ReadRequest,
  post: (message: ReadMessage, transfer?: Transferable[]) => void,
): Promise<void> {
  try {
    const options: ReaderOptions = {
      language: request.language,
      progress: (done, total) => post({ type: "progress", done, total }),
    };
    if (request.notebookTitle !== undefined) options.notebookTitle = request.notebookTitle;
    const bundle = await readerFor(request.kind)(request.files, options);
    // Resource bytes move rather than copy; several resources may share one buffer.
    const buffers = new Set<ArrayBuffer>();
    for (const r of bundle.resources) if (r.data.buffer instanceof ArrayBuffer) buffers.add(r.data.buffer);
    post({ type: "bundle", bundle }, [...buffers]);
  } catch (error) {
    post({
      type: "error",
      message: error instanceof Error ? error.message : String(error),
      importError: error instanceof ImportError,
    });
  }
}
