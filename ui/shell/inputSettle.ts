// Keys typed just before a quit may still be on their way: the web view hands
// key presses to the page one at a time, while the menu's quit (its own
// accelerator) or the system's arrives at once. Before writing the edits, the
// quit and close sequences wait until typing has paused for a moment, within
// a limit that keeps well inside the host's wait for an answer.

export const QUIET_MS = 150;
export const MAX_WAIT_MS = 1500;

const INPUT_EVENTS = ["keydown", "keyup", "beforeinput", "input", "compositionend"] as const;

export interface InputClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

const realClock: InputClock = {
  now: () => performance.now(),
  sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
};

export class InputSettle {
  private last = -Infinity;

  constructor(private readonly clock: InputClock = realClock) {}

  /** Says that input just arrived. */
  seen(): void {
    this.last = this.clock.now();
  }

  /** Listens on the window; the answer stops listening. */
  listen(target: Window = window): () => void {
    const note = () => this.seen();
    for (const type of INPUT_EVENTS) target.addEventListener(type, note, true);
    return () => {
      for (const type of INPUT_EVENTS) target.removeEventListener(type, note, true);
    };
  }

  /** Resolves once no input came for `quietMs`, or after `maxMs` at most. */
  async settled(quietMs = QUIET_MS, maxMs = MAX_WAIT_MS): Promise<void> {
    const start = this.clock.now();
    for (;;) {
      const now = this.clock.now();
      const quietFor = now - this.last;
      if (quietFor >= quietMs) return;
      const left = maxMs - (now - start);
      if (left <= 0) return;
      await this.clock.sleep(Math.min(quietMs - quietFor, left));
    }
  }
}
