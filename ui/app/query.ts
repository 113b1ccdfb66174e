// The rule behind every data query: each run may answer late, but what is
// shown never goes back to an older answer, and once the inputs changed no
// answer asked with the old inputs is shown.

export interface QueryState<T> {
  /** Absent until the first answer. */
  data: T | undefined;
  error: unknown;
}

export class QueryRunner<T> {
  private started = 0;
  private applied = 0;
  private firstOfInputs = 1;
  private state: QueryState<T> = { data: undefined, error: undefined };

  constructor(private readonly onChange: (state: QueryState<T>) => void) {}

  current(): QueryState<T> {
    return this.state;
  }

  /** Starts a run; `newInputs` says the inputs changed since the last run. */
  run(fetch: () => Promise<T>, newInputs: boolean): void {
    const run = ++this.started;
    if (newInputs) this.firstOfInputs = run;
    let answer: Promise<T>;
    try {
      answer = fetch();
    } catch (failure) {
      answer = Promise.reject(failure);
    }
    answer.then(
      (data) => this.settle(run, { data, error: undefined }),
      (error: unknown) => this.settle(run, { data: this.state.data, error }),
    );
  }

  /** Ends interest in every run under way. */
  stop(): void {
    this.firstOfInputs = Number.POSITIVE_INFINITY;
  }

  private settle(run: number, next: QueryState<T>): void {
    if (run < this.firstOfInputs || run <= this.applied) return;
    this.applied = run;
    // Every change asks again (every save while typing), and most answers are
    // the same as the one shown: those keep the data shown, so that nothing
    // is drawn again for them.
    if (this.state.error === undefined && next.error === undefined && sameData(this.state.data, next.data)) return;
    // An error keeps the last data; a later success clears the error.
    this.state = next;
    this.onChange(next);
  }
}

/** Equal plain data (arrays, plain objects, primitives); anything else only when it is the same object. */
export function sameData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) return Array.isArray(b) && a.length === b.length && a.every((value, i) => sameData(value, b[i]));
  if (!isPlainObject(a) || !isPlainObject(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => Object.hasOwn(b, key) && sameData(a[key], b[key]));
}

function isPlainObject(value: object): value is Record<string, unknown> {
  const proto = Object.getPrototypeOf(value) as unknown;
  return !Array.isArray(value) && (proto === Object.prototype || proto === null);
}
