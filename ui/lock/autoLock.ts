// When the lock comes on by itself: some time after the window was left,
// and after a time without any input. Leaving is timed on both clocks and
// the longer counts, so a computer that slept (where the monotonic clock may
// stand still) is locked on waking.

export interface AutoLockEnv {
  /** Where focus, blur and the user's input arrive (the window). */
  window: EventTarget;
  document: EventTarget & { hasFocus(): boolean; readonly visibilityState: string };
  wallNow(): number;
  monoNow(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** System file dialogs open now or closed less than 500 ms ago. */
  fileDialogsOpen(): number;
}

export const IDLE_CHECK_MS = 5_000;
const ACTIVITY_EVENTS = ["pointerdown", "pointermove", "keydown", "wheel"] as const;

export function browserAutoLockEnv(fileDialogsOpen: () => number): AutoLockEnv {
  return {
    window,
    document,
    wallNow: () => Date.now(),
    monoNow: () => performance.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    fileDialogsOpen,
  };
}

/** Watches while started; `onLock` runs once, after which the watch has stopped. */
export class AutoLock {
  private stopFns: (() => void)[] = [];
  private leftAt: { wall: number; mono: number } | null = null;
  private leaveTimer: unknown = null;
  private idleTimer: unknown = null;
  private blurCheck: unknown = null;
  private lastActivity = 0;
  private periodMs = 0;
  private onLock: () => void = () => undefined;

  constructor(private readonly env: AutoLockEnv) {}

  get running(): boolean {
    return this.stopFns.length > 0;
  }

  start(autoLockSec: number, onLock: () => void): void {
    this.stop();
    const env = this.env;
    this.periodMs = Math.max(0, autoLockSec) * 1000;
    this.onLock = onLock;
    this.lastActivity = env.monoNow();

    const listen = (target: EventTarget, type: string, handler: () => void, options?: AddEventListenerOptions) => {
      target.addEventListener(type, handler, options);
      this.stopFns.push(() => target.removeEventListener(type, handler, options));
    };
    listen(env.window, "blur", () => {
      // Focus moving inside the page blurs and focuses in one turn; only a
      // document left without the focus afterwards has been left.
      if (this.blurCheck !== null) env.clearTimer(this.blurCheck);
      this.blurCheck = env.setTimer(() => {
        this.blurCheck = null;
        if (!env.document.hasFocus()) this.left();
      }, 0);
    });
    listen(env.window, "focus", () => this.returned());
    listen(env.document, "visibilitychange", () => {
      if (env.document.visibilityState === "hidden") this.left();
      else if (env.document.hasFocus()) this.returned();
    });
    const active = () => {
      this.lastActivity = env.monoNow();
    };
    for (const type of ACTIVITY_EVENTS) listen(env.window, type, active, { capture: true, passive: true });
    if (this.periodMs > 0) this.scheduleIdleCheck();
  }

  stop(): void {
    for (const stop of this.stopFns.splice(0)) stop();
    if (this.leaveTimer !== null) this.env.clearTimer(this.leaveTimer);
    if (this.idleTimer !== null) this.env.clearTimer(this.idleTimer);
    if (this.blurCheck !== null) this.env.clearTimer(this.blurCheck);
    this.leaveTimer = null;
    this.idleTimer = null;
    this.blurCheck = null;
    this.leftAt = null;
  }

  private lock(): void {
    const onLock = this.onLock;
    this.stop();
    onLock();
  }

  private scheduleIdleCheck(): void {
    this.idleTimer = this.env.setTimer(() => {
      this.idleTimer = null;
      if (this.env.monoNow() - this.lastActivity >= this.periodMs) this.lock();
      else this.scheduleIdleCheck();
    }, IDLE_CHECK_MS);
  }

  private left(): void {
    if (this.leftAt !== null || this.env.fileDialogsOpen() > 0) return;
    this.leftAt = { wall: this.env.wallNow(), mono: this.env.monoNow() };
    if (this.periodMs === 0) {
      this.lock();
      return;
    }
    this.leaveTimer = this.env.setTimer(() => {
      this.leaveTimer = null;
      this.lock();
    }, this.periodMs);
  }

  private returned(): void {
    const leftAt = this.leftAt;
    if (leftAt === null) return;
    const away = Math.max(this.env.wallNow() - leftAt.wall, this.env.monoNow() - leftAt.mono);
    this.leftAt = null;
    if (this.leaveTimer !== null) this.env.clearTimer(this.leaveTimer);
    this.leaveTimer = null;
    this.lastActivity = this.env.monoNow();
    if (away >= this.periodMs) this.lock();
  }
}
