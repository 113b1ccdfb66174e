// Whatever must not lose typing (moving to the trash, opening the history,
// quitting) first waits until every open editor and every kept buffer wrote
// what it holds.
import { AppError } from "../../core/errors";

export type FlushFunction = () => Promise<void>;

export class FlushError extends AppError {
  readonly causes: readonly unknown[];

  constructor(causes: readonly unknown[]) {
    super(`could not save ${causes.length} edit(s): ${causes.map(describe).join("; ")}`);
    this.name = "FlushError";
    this.causes = causes;
  }
}

/** What the user is told of a failed flush: the first edit's own failure, as its notice said it. */
export function flushFailureMessage(failure: unknown): string {
  const first = failure instanceof FlushError && failure.causes.length > 0 ? failure.causes[0] : failure;
  return describe(first);
}

function describe(cause: unknown): string {
  return cause instanceof Error ? cause.message : String(cause);
}

export class FlushRegistry {
  private readonly flushes = new Set<FlushFunction>();

  /** Adds a flush function; the answer removes it again. */
  register(flush: FlushFunction): () => void {
    // A wrapper of its own, so that one function registered twice is two entries.
    const entry: FlushFunction = () => flush();
    this.flushes.add(entry);
    return () => {
      this.flushes.delete(entry);
    };
  }

  /** Runs every flush at once and fails with all their failures together. */
  async flushAll(): Promise<void> {
    const results = await Promise.allSettled([...this.flushes].map((flush) => flush()));
    const causes = results.flatMap((result) => (result.status === "rejected" ? [result.reason] : []));
    if (causes.length > 0) throw new FlushError(causes);
  }

  get size(): number {
    return this.flushes.size;
  }
}

/** The application's one registry. */
export const flushRegistry = new FlushRegistry();
export const registerFlush = (flush: FlushFunction) => flushRegistry.register(flush);
export const flushAll = () => flushRegistry.flushAll();
