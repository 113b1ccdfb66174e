// The one page-wide lock flag. The class it sets on the root hides every
// part of the page but the lock screen and what is marked lock-exempt
// (lock.css), at once and before anything is re-drawn.

export type LockListener = (locked: boolean) => void;

export class LockFlag {
  private value = false;
  private readonly listeners = new Set<LockListener>();

  constructor(private readonly root: HTMLElement | null = typeof document === "undefined" ? null : document.documentElement) {}

  get locked(): boolean {
    return this.value;
  }

  set(locked: boolean): void {
    if (locked === this.value) return;
    this.value = locked;
    this.root?.classList.toggle("locked", locked);
    for (const listener of [...this.listeners]) listener(locked);
  }

  subscribe(listener: LockListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}

/** The page's flag; the lock layer and the layout's menu handling read it. */
export const lockFlag = new LockFlag();
