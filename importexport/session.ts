// What the import dialog shows, kept apart from how it is drawn: the kind
// running, its progress, the error of the last try, or the result. A
// second start while one runs is ignored; a cancel stops it with nothing
// written.
import type { ImportKind } from "./bundle";
import { ImportError } from "./errors";
import type { ImportResult } from "./importBundle";
import type { ImportDeps, ImportProgress } from "./pipeline";
import { runImport } from "./pipeline";

export interface ImportSessionState {
  running: ImportKind | null;
  progress: ImportProgress | null;
  /** The message shown under the list after a failed try. */
  error: string | null;
  /** Set once an import completed; the dialog then shows the result view. */
  result: ImportResult | null;
}

export interface ImportSessionHooks {
  /** After a completed import: raise the change counter and say so in a notice. */
  onImported(result: ImportResult): void;
  /** The text for a failure that is not one of the import's own messages. */
  failureText(error: unknown): string;
}

const IDLE: ImportSessionState = { running: null, progress: null, error: null, result: null };

export class ImportSession {
  private state: ImportSessionState = IDLE;
  private readonly listeners = new Set<(state: ImportSessionState) => void>();
  private control: AbortController | null = null;

  constructor(
    private readonly deps: ImportDeps,
    private readonly hooks: ImportSessionHooks,
  ) {}

  get current(): ImportSessionState {
    return this.state;
  }

  subscribe(listener: (state: ImportSessionState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(next: Partial<ImportSessionState>): void {
    this.state = { ...this.state, ...next };
    for (const l of this.listeners) l(this.state);
  }

  async start(kind: ImportKind): Promise<void> {
    if (this.state.running) return;
    const control = new AbortController();
    this.control = control;
    this.set({ running: kind, progress: null, error: null });
    try {
      const outcome = await runImport(this.deps, kind, control.signal, (progress) => {
        if (this.control === control) this.set({ progress });
      });
      if (outcome.status === "done") {
        this.set({ result: outcome.result });
        this.hooks.onImported(outcome.result);
      }
    } catch (error) {
      this.set({ error: error instanceof ImportError ? error.message : this.hooks.failureText(error) });
    } finally {
      if (this.control === control) this.control = null;
      this.set({ running: null, progress: null });
    }
  }

  /** Stops the running import; what it read is dropped and nothing is written. */
  cancel(): void {
    this.control?.abort();
  }

  /** Back to the list of kinds after a result. */
  again(): void {
    if (!this.state.running) this.set(IDLE);
  }
}

const SHOWN_WARNINGS = 5;

/** The result view's text, from the `ie.doneBody` and `ie.warnings` texts. */
export function resultText(
  result: ImportResult,
  doneBody: (p: { notes: number; notebooks: number; resources: number; tags: number; title: string; warn: string }) => string,
  warnings: (p: { count: number; list: string }) => string,
): string {
  const shown = result.warnings.slice(0, SHOWN_WARNINGS);
  if (result.warnings.length > SHOWN_WARNINGS) shown.push("…");
  const warn = result.warnings.length === 0 ? "" : warnings({ count: result.warnings.length, list: shown.join("\n") });
  return doneBody({
    notes: result.notes,
    notebooks: result.notebooks,
    resources: result.attachments,
    tags: result.tags,
    title: result.title,
    warn,
  });
}
