// Work that follows the typing (counts, outline, search marks) waits for a
// pause and then for an idle moment of the page, so that it never stands
// between a key and its frame; the next key puts it off again.

/** How long the page may stay busy before idle work runs anyway. */
const IDLE_TIMEOUT_MS = 500;

type IdleApi = {
  requestIdleCallback(run: () => void, options?: { timeout: number }): number;
  cancelIdleCallback(handle: number): void;
};

export class IdleTask {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private idle: number | null = null;

  constructor(private readonly run: () => void) {}

  /** Runs the task once the page is idle after `delay` ms, instead of any run still waiting. */
  schedule(delay: number): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      const api = globalThis as unknown as Partial<IdleApi>;
      if (typeof api.requestIdleCallback !== "function") {
        this.run();
        return;
      }
      this.idle = api.requestIdleCallback(
        () => {
          this.idle = null;
          this.run();
        },
        { timeout: IDLE_TIMEOUT_MS },
      );
    }, delay);
  }

  get pending(): boolean {
    return this.timer !== null || this.idle !== null;
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.idle !== null) (globalThis as unknown as IdleApi).cancelIdleCallback(this.idle);
    this.idle = null;
  }
}
