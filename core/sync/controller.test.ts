// The scheduler against an engine whose runs the test ends by hand, on a fake clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, NetworkError } from "../errors";
import { SyncController } from "./controller";
import { type BlobOutcome, type SyncReport, freshReport } from "./engine";

function report(patch: Partial<SyncReport> = {}): SyncReport {
  return { ...freshReport(), ...patch };
}

/** Each run waits until the test settles it. */
class HandEngine {
  runs: { resolve(r: SyncReport): void; reject(e: unknown): void }[] = [];
  blobAnswer: () => Promise<BlobOutcome> = async () => "ok";

  sync(): Promise<SyncReport> {
    return new Promise((resolve, reject) => this.runs.push({ resolve, reject }));
  }
  ensureBlob(): Promise<BlobOutcome> {
    return this.blobAnswer();
  }
  get started(): number {
    return this.runs.length;
  }
  async finish(which: number, outcome: SyncReport | Error = report()): Promise<void> {
    const run = this.runs[which]!;
    if (outcome instanceof Error) run.reject(outcome);
    else run.resolve(outcome);
    await vi.advanceTimersByTimeAsync(0);
  }
}

const T0 = 1_767_000_000_000;

function setup(purge: () => Promise<number> = async () => 0) {
  const applied = vi.fn();
  const controller = new SyncController({
    onApplied: applied,
    countPending: async () => 7,
    afterSync: purge,
    now: () => Date.now(),
  });
  const engine = new HandEngine();
  return { controller, engine, applied };
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("when runs start", () => {
  it("runs once on attach and folds three requests during the run into exactly one more run", async () => {
    const { controller, engine } = setup();
    controller.attach(engine);
    expect(engine.started).toBe(1);
    expect(controller.status.phase).toBe("syncing");
    const asks = [controller.syncNow(), controller.syncNow(), controller.syncNow()];
    const first = report({ pushed: 2 });
    await engine.finish(0, first);
    await expect(Promise.all(asks)).resolves.toEqual([first, first, first]);
    expect(engine.started).toBe(2);
    await engine.finish(1);
    expect(engine.started).toBe(2);
    expect(controller.status).toMatchObject({ phase: "idle", lastSyncAt: T0, pending: 0 });
  });

  it("does not repeat a failed run at once even when more were asked for", async () => {
    const { controller, engine } = setup();
    controller.attach(engine);
    void controller.syncNow();
    await engine.finish(0, new NetworkError("network: refused"));
    expect(engine.started).toBe(1);
    expect(controller.status).toMatchObject({ phase: "error", error: { key: "sync.networkRetry" }, pending: 7 });
  });

  it("starts one run two seconds after the last of several quick edits", async () => {
    const { controller, engine } = setup();
    controller.attach(engine);
    await engine.finish(0);
    for (let i = 0; i < 5; i += 1) {
      controller.localChanged();
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(engine.started).toBe(1);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(engine.started).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(engine.started).toBe(2);
  });

  it("runs every 30 seconds only while the window is in front, and at once when it comes back", async () => {
    const { controller, engine } = setup();
    controller.attach(engine);
    await engine.finish(0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(engine.started).toBe(1); // never in front yet
    controller.setForeground(true);
    expect(engine.started).toBe(2);
    await engine.finish(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(engine.started).toBe(3);
    await engine.finish(2);
    controller.setForeground(false);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(engine.started).toBe(3);
    controller.setForeground(true);
    expect(engine.started).toBe(4);
  });
});

describe("stopping", () => {
  it("after a 401 neither edits nor the timer start a run until a new engine is attached", async () => {
    const { controller, engine } = setup();
    controller.setForeground(true);
    controller.attach(engine);
    await engine.finish(0, new ApiError(401, "unauthorized"));
    expect(controller.status).toMatchObject({ phase: "auth", error: { key: "err.unauthorized" } });
    expect(controller.stopped).toBe(true);
    controller.localChanged();
    await vi.advanceTimersByTimeAsync(120_000);
    await expect(controller.syncNow()).resolves.toBeNull();
    expect(engine.started).toBe(1);
    const next = new HandEngine();
    controller.attach(next);
    expect(next.started).toBe(1);
    expect(controller.status.error).toBeNull();
  });

  it("a new engine attached during the old one's run waits for it and ignores its outcome", async () => {
    const { controller, engine } = setup();
    controller.attach(engine);
    const next = new HandEngine();
    controller.attach(next);
    expect(controller.status.phase).toBe("syncing");
    expect(next.started).toBe(0);
    await engine.finish(0, new ApiError(401, "unauthorized"));
    expect(controller.status.phase).toBe("syncing");
    expect(next.started).toBe(1);
    await next.finish(0);
    expect(controller.status.phase).toBe("idle");
  });

  it("detach waits for the run and the downloads under way, and leaves the status as at start", async () => {
    const { controller, engine } = setup();
    let endDownload: (o: BlobOutcome) => void = () => undefined;
    engine.blobAnswer = () => new Promise((resolve) => (endDownload = resolve));
    controller.attach(engine);
    const download = controller.ensureBlob("ab".repeat(32));
    let detached = false;
    const detaching = controller.detach().then(() => (detached = true));
    expect(controller.status.phase).toBe("off");
    await engine.finish(0);
    expect(detached).toBe(false);
    endDownload("ok");
    await detaching;
    await expect(download).resolves.toBe("ok");
    expect(controller.status).toMatchObject({ phase: "off", lastSyncAt: null, pending: 0 });
  });

  it("a download that finds the account deleted stops sync and answers missing", async () => {
    const { controller, engine } = setup();
    controller.attach(engine);
    await engine.finish(0);
    engine.blobAnswer = async () => {
      throw new ApiError(403, "account_deleted");
    };
    await expect(controller.ensureBlob("ab".repeat(32))).resolves.toBe("missing");
    expect(controller.status).toMatchObject({ phase: "deleted", error: { key: "err.accountDeleted" } });
  });
});

describe("after a run", () => {
  it("re-reads the data and runs again to send what the trash purge removed", async () => {
    const { controller, engine, applied } = setup(async () => 2);
    controller.attach(engine);
    await engine.finish(0);
    expect(applied).toHaveBeenCalledTimes(1);
    expect(engine.started).toBe(2);
  });

  it("does not re-read the data after a run that changed nothing here", async () => {
    const { controller, engine, applied } = setup(async () => {
      throw new Error("purge failed");
    });
    controller.attach(engine);
    await engine.finish(0, report({ pushed: 3 }));
    expect(applied).not.toHaveBeenCalled();
    expect(controller.status.phase).toBe("idle");
    void controller.syncNow();
    await engine.finish(1, report({ blobsDownloaded: 1 }));
    expect(applied).toHaveBeenCalledTimes(1);
  });

  it("carries the report's limits into the status and tells listeners in order", async () => {
    const { controller, engine } = setup();
    const heard: string[] = [];
    const stopFirst = controller.subscribe((s) => heard.push(`a:${s.phase}`));
    controller.subscribe((s) => {
      heard.push(`b:${s.phase}`);
      stopFirst();
    });
    controller.attach(engine);
    await engine.finish(0, report({ pendingLeft: 3, trafficLimit: { resetAt: 5 }, tooLarge: ["x", "y"], quotaExceeded: true }));
    expect(controller.status).toMatchObject({ pending: 3, trafficResetAt: 5, trafficHardResetAt: null, tooLarge: 2, quotaExceeded: true });
    expect(heard.slice(0, 2)).toEqual(["a:idle", "b:idle"]);
    expect(heard.filter((h) => h.startsWith("a:"))).toHaveLength(1);
  });
});
