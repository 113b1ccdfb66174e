// Delays are injected so that the save timing can be tested with a clock the
// test moves by hand, while the store underneath runs for real.

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const systemTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A timer that can be restarted and run early; one pending run at a time. */
export class Debounce {
  private handle: unknown = null;

  constructor(
    private readonly timers: Timers,
    private readonly ms: number,
    private readonly run: () => void,
  ) {}

  get pending(): boolean {
    return this.handle !== null;
  }

  restart(): void {
    this.cancel();
    this.handle = this.timers.set(() => {
      this.handle = null;
      this.run();
    }, this.ms);
  }

  cancel(): void {
    if (this.handle === null) return;
    this.timers.clear(this.handle);
    this.handle = null;
  }
}
