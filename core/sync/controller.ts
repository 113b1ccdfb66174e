// Decides when the sync engine runs: when one is attached, when the window
// comes to the front and every 30 seconds while it stays there, two seconds
// after the last local change, and on demand. One run at a time; a run asked
// for meanwhile becomes one more run after it. Errors never leave here: they
// become the status the interface shows.
import type { BlobOutcome, SyncReport } from "./engine";
import { START_STATUS, type SyncStatus, classifySyncError } from "./status";

export const DEBOUNCE_MS = 2_000;
export const INTERVAL_MS = 30_000;

/** What the scheduler needs of an engine. */
export interface SchedulableEngine {
  sync(): Promise<SyncReport>;
  ensureBlob(blobId: string): Promise<BlobOutcome>;
}

export type StatusListener = (status: SyncStatus) => void;

export interface SyncControllerOptions {
  /** Tells the interface to read its data again. */
  onApplied: () => void;
  countPending: () => Promise<number>;
  /** The trash purge after a successful run; answers how many items it removed. */
  afterSync: () => Promise<number>;
  /** Told when a run made conflict copies. */
  onConflict?: (copies: number) => void;
  now?: () => number;
  debounceMs?: number;
  intervalMs?: number;
}

type Timer = ReturnType<typeof setTimeout>;

export class SyncController {
  private current: SyncStatus = { ...START_STATUS };
  private engine: SchedulableEngine | null = null;
  private foreground = false;
  private debounce: Timer | null = null;
  private interval: ReturnType<typeof setInterval> | null = null;
  private running: Promise<SyncReport | null> | null = null;
  private rerun = false;
  private readonly downloads = new Set<Promise<unknown>>();
  private readonly listeners: StatusListener[] = [];
  private readonly now: () => number;
  private readonly debounceMs: number;
  private readonly intervalMs: number;

  constructor(private readonly options: SyncControllerOptions) {
    this.now = options.now ?? (() => Date.now());
    this.debounceMs = options.debounceMs ?? DEBOUNCE_MS;
    this.intervalMs = options.intervalMs ?? INTERVAL_MS;
  }

  get status(): SyncStatus {
    return this.current;
  }

  /** Authorisation lost or account gone: nothing runs until a new engine is attached. */
  get stopped(): boolean {
    return this.current.phase === "auth" || this.current.phase === "deleted";
  }

  get active(): boolean {
    return this.engine !== null;
  }

  subscribe(listener: StatusListener): () => void {
    this.listeners.push(listener);
    return () => {
      const at = this.listeners.indexOf(listener);
      if (at >= 0) this.listeners.splice(at, 1);
    };
  }

  private update(patch: Partial<SyncStatus>): void {
    this.current = { ...this.current, ...patch };
    const status = this.current;
    for (const listener of [...this.listeners]) listener(status);
  }

  private clearTimers(): void {
    if (this.debounce !== null) clearTimeout(this.debounce);
    if (this.interval !== null) clearInterval(this.interval);
    this.debounce = null;
    this.interval = null;
  }

  private armInterval(): void {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
    if (!this.engine || !this.foreground) return;
    this.interval = setInterval(() => void this.syncNow(), this.intervalMs);
  }

  attach(engine: SchedulableEngine | null): void {
    this.clearTimers();
    this.rerun = false;
    if (!engine) {
      this.engine = null;
      this.current = { ...START_STATUS };
      this.update({});
      return;
    }
    this.engine = engine;
    this.update({
      phase: this.running ? "syncing" : "idle",
      error: null,
      quotaExceeded: false,
      trafficResetAt: null,
      trafficHardResetAt: null,
      tooLarge: 0,
    });
    this.refreshPending();
    this.armInterval();
    void this.syncNow();
  }

  /** Returns once the run and the blob downloads under way have settled. */
  async detach(): Promise<void> {
    this.attach(null);
    const waits: Promise<unknown>[] = [...this.downloads];
    if (this.running) waits.push(this.running);
    await Promise.allSettled(waits);
  }

  setForeground(foreground: boolean): void {
    if (foreground === this.foreground) return;
    this.foreground = foreground;
    if (foreground) {
      this.armInterval();
      void this.syncNow();
    } else if (this.interval !== null) {
      clearInterval(this.interval);
      this.interval = null;
    }
  }

  localChanged(): void {
    if (!this.engine) return;
    this.refreshPending();
    if (this.stopped) return;
    if (this.debounce !== null) clearTimeout(this.debounce);
    this.debounce = setTimeout(() => {
      this.debounce = null;
      void this.syncNow();
    }, this.debounceMs);
  }

  refreshPending(): void {
    const engine = this.engine;
    if (!engine) return;
    this.options.countPending().then(
      (pending) => {
        if (this.engine === engine) this.update({ pending });
      },
      () => undefined,
    );
  }

  /** The run's report, or null when none ran or it failed. */
  syncNow(): Promise<SyncReport | null> {
    if (!this.engine || this.stopped) return Promise.resolve(null);
    if (this.running) {
      this.rerun = true;
      return this.running;
    }
    return this.startRun(this.engine);
  }

  private startRun(engine: SchedulableEngine): Promise<SyncReport | null> {
    this.update({ phase: "syncing", error: null });
    let succeeded = false;
    const run = (async (): Promise<SyncReport | null> => {
      let report: SyncReport;
      try {
        report = await engine.sync();
      } catch (error) {
        if (this.engine === engine) this.failed(error);
        return null;
      }
      succeeded = true;
      if (this.engine === engine) {
        try {
          await this.succeeded(report);
        } catch {
          // a listener's fault must not leave the scheduler thinking a run is under way
        }
      }
      return report;
    })();
    this.running = run;
    void run.then(() => {
      this.running = null;
      const again = this.rerun;
      this.rerun = false;
      if (this.engine && !this.stopped && (this.engine !== engine || (again && succeeded))) {
        void this.startRun(this.engine);
      }
    });
    return run;
  }

  private async succeeded(report: SyncReport): Promise<void> {
    this.update({
      phase: "idle",
      lastSyncAt: this.now(),
      error: null,
      pending: report.pendingLeft,
      quotaExceeded: report.quotaExceeded,
      trafficResetAt: report.trafficLimit?.resetAt ?? null,
      trafficHardResetAt: report.trafficHardLimit?.resetAt ?? null,
      tooLarge: report.tooLarge.length,
    });
    let changed = report.pulled > 0 || report.conflicts > 0 || report.blobsDownloaded > 0;
    if (report.conflictCopies > 0) this.options.onConflict?.(report.conflictCopies);
    let removed = 0;
    try {
      removed = await this.options.afterSync();
    } catch {
      removed = 0;
    }
    if (removed > 0) {
      changed = true;
      // The removals are local changes of their own and go out with one more run.
      this.rerun = true;
    }
    if (changed) this.options.onApplied();
  }

  private failed(error: unknown): void {
    const { phase, message } = classifySyncError(error);
    this.update({ phase, error: message });
    if (phase !== "error") this.clearTimers();
    this.refreshPending();
  }

  /** Fetches an attachment's blob that is not on this device; never fails. */
  ensureBlob(blobId: string): Promise<BlobOutcome> {
    const engine = this.engine;
    if (!engine) return Promise.resolve("missing");
    const download = (async (): Promise<BlobOutcome> => {
      try {
        const outcome = await engine.ensureBlob(blobId);
        if (outcome === "ok") this.options.onApplied();
        return outcome;
      } catch (error) {
        const { phase, message } = classifySyncError(error);
        if (phase !== "error" && this.engine === engine) {
          this.update({ phase, error: message });
          if (phase === "deleted") this.clearTimers();
        }
        return "missing";
      }
    })();
    this.downloads.add(download);
    void download.finally(() => this.downloads.delete(download));
    return download;
  }
}

/** How the interface hears of runs; read at each call, so the interface may fill it in later. */
export interface SyncHooks {
  onApplied(): void;
  onConflict?(copies: number): void;
}

/** The scheduler of the application: pending items counted in the store, the trash purged after each run. */
export function controllerForRepo(
  repo: { store: { listPendingIds(): Promise<string[]> }; purgeExpired(): Promise<number> },
  hooks: SyncHooks,
  options: Pick<SyncControllerOptions, "now" | "debounceMs" | "intervalMs"> = {},
): SyncController {
  return new SyncController({
    ...options,
    onApplied: () => hooks.onApplied(),
    onConflict: (copies) => hooks.onConflict?.(copies),
    countPending: async () => (await repo.store.listPendingIds()).length,
    afterSync: () => repo.purgeExpired(),
  });
}
