// A clock for tests of the save timing: time moves only when the test says,
// and due timers run in order of their time, then of their setting.
import type { Timers } from "./timers";

interface Pending {
  at: number;
  order: number;
  run: () => void;
}

export class FakeTimers implements Timers {
  now = 0;
  private order = 0;
  private readonly pending = new Map<number, Pending>();

  set(run: () => void, ms: number): unknown {
    const handle = (this.order += 1);
    this.pending.set(handle, { at: this.now + Math.max(0, ms), order: handle, run });
    return handle;
  }

  clear(handle: unknown): void {
    this.pending.delete(handle as number);
  }

  /** Moves the clock on, running every timer that falls due on the way. */
  advance(ms: number): void {
    const end = this.now + ms;
    for (;;) {
      const next = [...this.pending.entries()]
        .filter(([, p]) => p.at <= end)
        .sort(([, a], [, b]) => a.at - b.at || a.order - b.order)[0];
      if (!next) break;
      this.pending.delete(next[0]);
      this.now = next[1].at;
      next[1].run();
    }
    this.now = end;
  }

  get count(): number {
    return this.pending.size;
  }
}
