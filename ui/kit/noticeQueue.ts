// Transient notices at the bottom of the window: at most three, each gone by
// itself after its time (longer with an action, longer still for errors),
// and held while the pointer or the focus rests on it.

export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface NoticeInput {
  text: string;
  action?: NoticeAction;
  error?: boolean;
}

export interface Notice {
  id: number;
  text: string;
  action?: NoticeAction;
  error: boolean;
}

export interface NoticeClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const NOTICE_MS = { plain: 3500, error: 7000, action: 8000 } as const;
export const MAX_NOTICES = 3;

export function noticeDuration(notice: Pick<Notice, "action" | "error">): number {
  if (notice.action) return NOTICE_MS.action;
  return notice.error ? NOTICE_MS.error : NOTICE_MS.plain;
}

interface Running {
  notice: Notice;
  remaining: number;
  startedAt: number;
  timer: unknown;
  holds: number;
}

const systemClock: NoticeClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class NoticeQueue {
  private running: Running[] = [];
  private counter = 0;
  private readonly listeners = new Set<(notices: readonly Notice[]) => void>();
  private shown: readonly Notice[] = [];

  constructor(private readonly clock: NoticeClock = systemClock) {}

  /** The notices on screen, oldest first. */
  list(): readonly Notice[] {
    return this.shown;
  }

  subscribe(listener: (notices: readonly Notice[]) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Shows a notice after the last two still shown; older ones go at once. */
  show(input: NoticeInput): number {
    // The same failure already on screen (a save that failed again, told by
    // the editor and by the window's close together) restarts its time
    // instead of standing twice. Plain news and notices with an action stay
    // their own: each "File saved" or Undo is about something else.
    const same =
      input.error && !input.action
        ? this.running.find((e) => e.notice.error && !e.notice.action && e.notice.text === input.text)
        : undefined;
    if (same) {
      same.remaining = noticeDuration(same.notice);
      if (same.holds === 0) {
        this.clock.clearTimeout(same.timer);
        this.arm(same);
      }
      return same.notice.id;
    }
    const notice: Notice = { id: ++this.counter, text: input.text, error: input.error ?? false };
    if (input.action) notice.action = input.action;
    while (this.running.length >= MAX_NOTICES) this.drop(this.running[0]!);
    const entry: Running = {
      notice,
      remaining: noticeDuration(notice),
      startedAt: this.clock.now(),
      timer: null,
      holds: 0,
    };
    this.running.push(entry);
    this.arm(entry);
    this.publish();
    return notice.id;
  }

  dismiss(id: number): void {
    const entry = this.find(id);
    if (!entry) return;
    this.drop(entry);
    this.publish();
  }

  /** Runs the notice's action and dismisses it. */
  act(id: number): void {
    const entry = this.find(id);
    if (!entry?.notice.action) return;
    const { run } = entry.notice.action;
    this.dismiss(id);
    run();
  }

  /** The pointer or the focus came to rest on the notice: its time stands still. */
  hold(id: number): void {
    const entry = this.find(id);
    if (!entry) return;
    entry.holds += 1;
    if (entry.holds > 1) return;
    this.clock.clearTimeout(entry.timer);
    entry.timer = null;
    entry.remaining = Math.max(0, entry.remaining - (this.clock.now() - entry.startedAt));
  }

  /** One reason to hold it went away; with none left, the rest of its time runs on. */
  release(id: number): void {
    const entry = this.find(id);
    if (!entry || entry.holds === 0) return;
    entry.holds -= 1;
    if (entry.holds === 0) this.arm(entry);
  }

  clear(): void {
    for (const entry of [...this.running]) this.drop(entry);
    this.publish();
  }

  private arm(entry: Running): void {
    entry.startedAt = this.clock.now();
    entry.timer = this.clock.setTimeout(() => this.dismiss(entry.notice.id), entry.remaining);
  }

  private find(id: number): Running | undefined {
    return this.running.find((entry) => entry.notice.id === id);
  }

  private drop(entry: Running): void {
    this.clock.clearTimeout(entry.timer);
    this.running = this.running.filter((other) => other !== entry);
  }

  private publish(): void {
    this.shown = this.running.map((entry) => entry.notice);
    for (const listener of [...this.listeners]) listener(this.shown);
  }
}
