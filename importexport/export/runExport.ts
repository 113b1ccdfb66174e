// One export from the panel: write pending edits, build the archive, and
// hand it to the host's save dialog. A cancelled dialog is no failure.
import { FlushError } from "../../ui/editor/flushRegistry";
import { exportFileName } from "./markdownZip";

export interface ExportTexts {
  /** `export.saveFirst`, with the first failure's message. */
  saveFirst(message: string): string;
  /** `export.failed`. */
  failed(message: string): string;
}

export interface ExportDeps {
  flushAll(): Promise<void>;
  build(progress: (done: number, total: number) => void): Promise<Uint8Array>;
  save(name: string, bytes: Uint8Array): Promise<boolean>;
  texts: ExportTexts;
  now?: () => number;
}

export type ExportOutcome = { status: "saved" } | { status: "cancelled" } | { status: "failed"; message: string };

function messageOf(error: unknown): string {
  if (error instanceof AggregateError && error.errors.length > 0) return messageOf(error.errors[0]);
  if (error instanceof FlushError && error.causes.length > 0) return messageOf(error.causes[0]);
  return error instanceof Error ? error.message : String(error);
}

export async function runExport(
  deps: ExportDeps,
  onProgress: (done: number, total: number) => void = () => {},
): Promise<ExportOutcome> {
  try {
    await deps.flushAll();
  } catch (error) {
    return { status: "failed", message: deps.texts.saveFirst(messageOf(error)) };
  }
  try {
    const bytes = await deps.build(onProgress);
    const saved = await deps.save(exportFileName((deps.now ?? Date.now)()), bytes);
    return saved ? { status: "saved" } : { status: "cancelled" };
  } catch (error) {
    return { status: "failed", message: deps.texts.failed(messageOf(error)) };
  }
}
