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
    // An error keeps the last data; a later success clears the error.
    this.state = next;
    this.onChange(next);
  }
}
