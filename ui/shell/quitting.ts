// Closing the window and quitting never lose typing: both first wait until
// every open edit is written. Closing keeps the window when that fails;
// quitting tells the host to wait and asks the user.

export interface CloseSteps {
  flushAll(): Promise<void>;
  hideWindow(): Promise<void>;
  /** Tells the user that the edits could not be written. */
  saveFailed(failure: unknown): void;
}

/** True when the window was hidden. */
export async function closeWindow(steps: CloseSteps): Promise<boolean> {
  try {
    await steps.flushAll();
  } catch (failure) {
    steps.saveFailed(failure);
    return false;
  }
  await steps.hideWindow();
  return true;
}

export type QuitAnswer = "quit" | "stay";

export interface QuitSteps {
  flushAll(): Promise<void>;
  quitNow(): Promise<void>;
  quitCancel(): Promise<void>;
  /** Asks whether to quit without the edits that could not be written. */
  ask(failure: unknown): Promise<QuitAnswer>;
  report?(what: string, failure: unknown): void;
}

/**
 * One quit sequence at a time: a request that comes while one runs (the
 * menu's Quit and a system quit together) joins it instead of flushing and
 * asking a second time.
 */
export class QuitSequence {
  private running: Promise<boolean> | null = null;
  private asking = false;

  constructor(private readonly steps: QuitSteps) {}

  get busy(): boolean {
    return this.running !== null;
  }

  /** Resolves true when the host was told to quit. */
  request(): Promise<boolean> {
    // A system quit that comes while the user is being asked is held by the
    // host again; it is let go at once, or the host would quit on its own
    // after its wait.
    if (this.asking) void this.steps.quitCancel().catch((failure) => this.steps.report?.("quit_cancel", failure));
    this.running ??= this.run().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async run(): Promise<boolean> {
    const { steps } = this;
    const report = (what: string) => (failure: unknown) => steps.report?.(what, failure);
    try {
      await steps.flushAll();
    } catch (failure) {
      // The host holds a system quit for a few seconds only; it is cancelled
      // before asking, so the question can wait for the user.
      await steps.quitCancel().catch(report("quit_cancel"));
      this.asking = true;
      let answer: QuitAnswer;
      try {
        answer = await steps.ask(failure);
      } finally {
        this.asking = false;
      }
      if (answer === "stay") return false;
    }
    await steps.quitNow().catch(report("quit_now"));
    return true;
  }
}
