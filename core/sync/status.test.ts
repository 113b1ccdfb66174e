import { describe, expect, it } from "vitest";
import { ApiError, AppError, NetworkError, TrafficHardLimitError, TrafficLimitError } from "../errors";
import { START_STATUS, type SyncStatus, type SyncWords, classifySyncError, syncDot, syncStatusText } from "./status";

// Stand-in catalogue: each key shows as itself with its values, so the table
// below reads which text was chosen with what.
const words = (lang: "en" | "ru" = "en"): SyncWords => ({
  lang,
  timeZone: "UTC",
  text: (key, params) => (params ? `${key}(${Object.entries(params).map(([k, v]) => `${k}=${v}`).join(",")})` : key),
});

const NOW = Date.UTC(2026, 11, 31, 15, 30);
const status = (patch: Partial<SyncStatus>): SyncStatus => ({ ...START_STATUS, ...patch });

describe("classifying a failed run", () => {
  it.each([
    ["a hard traffic limit", new TrafficHardLimitError(NOW, 60), "error", { key: "traffic.hardLimit", resetAt: NOW }],
    ["a deleted account, whatever the status", new ApiError(410, "account_deleted"), "deleted", { key: "err.accountDeleted" }],
    ["a 401", new ApiError(401, "whatever"), "auth", { key: "err.unauthorized" }],
    ["an unauthorised code", new ApiError(403, "unauthorized"), "auth", { key: "err.unauthorized" }],
    ["a lost Dropbox grant", new ApiError(400, "invalid_grant"), "auth", { key: "err.unauthorized" }],
    ["a full attachment store", new ApiError(413, "quota_exceeded"), "error", { key: "err.quotaAttachmentsDot" }],
    [
      "the soft traffic variant as any other refusal",
      new TrafficLimitError(403, "traffic_limit", NOW, "limit"),
      "error",
      { key: "sync.serverError", message: "limit" },
    ],
    ["a network fault", new NetworkError("server error 503", { status: 503 }), "error", { key: "sync.networkRetry" }],
    ["anything else, by its message", new AppError("push results order mismatch"), "error", { key: null, message: "push results order mismatch" }],
  ])("%s", (_name, error, phase, message) => {
    expect(classifySyncError(error)).toEqual({ phase, message });
  });
});

describe("the status line", () => {
  const today = NOW - 3_600_000;
  const lastYear = Date.UTC(2025, 2, 5, 9, 7);
  const reset = Date.UTC(2027, 0, 1);
  it.each<[string, Partial<SyncStatus>, string]>([
    ["off", { phase: "off" }, ""],
    ["syncing", { phase: "syncing" }, "sync.syncing"],
    ["syncing with changes waiting", { phase: "syncing", pending: 2 }, "sync.syncingPending(pending=sync.pending(n=2))"],
    ["signed out, without the count", { phase: "auth", pending: 4 }, "sync.auth"],
    ["deleted", { phase: "deleted" }, "sync.deleted"],
    ["an error without a message", { phase: "error", pending: 1 }, "sync.errorDefault · sync.pending(n=1)"],
    ["a network error", { phase: "error", error: { key: "sync.networkRetry" } }, "sync.networkRetry"],
    [
      "a server error",
      { phase: "error", error: { key: "sync.serverError", message: "API error 400: bad" } },
      "sync.serverError(message=API error 400: bad)",
    ],
    ["idle, never synced", {}, "sync.waiting"],
    ["idle, synced today", { lastSyncAt: today }, "sync.last(time=2:30 PM)"],
    ["idle, synced another day", { lastSyncAt: lastYear }, "sync.last(time=Mar 5, 9:07 AM)"],
    [
      "idle under the traffic limit with three waiting",
      { trafficResetAt: reset, pending: 3, lastSyncAt: today },
      "traffic.limit(date=January 1) · sync.pending(n=3)",
    ],
    ["idle under the hard limit, which wins", { trafficHardResetAt: reset, trafficResetAt: reset }, "traffic.hardLimit(date=January 1)"],
    ["idle with a full store, without the count", { quotaExceeded: true, pending: 2 }, "sync.quota"],
  ])("%s", (_name, patch, text) => {
    expect(syncStatusText(status({ phase: "idle", ...patch }), words(), NOW)).toBe(text);
  });

  it("writes times and dates the Russian way", () => {
    const ru = words("ru");
    expect(syncStatusText(status({ phase: "idle", lastSyncAt: Date.UTC(2026, 11, 31, 9, 5) }), ru, NOW)).toBe("sync.last(time=09:05)");
    expect(syncStatusText(status({ phase: "idle", trafficResetAt: Date.UTC(2027, 0, 1) }), ru, NOW)).toBe(
      "traffic.limit(date=1 января)",
    );
  });

  it("tells the dot's colour by phase and waiting changes", () => {
    expect(
      (["off", "idle", "syncing", "error", "auth", "deleted"] as const).map((phase) => syncDot(status({ phase }))),
    ).toEqual(["off", "ok", "syncing", "error", "error", "error"]);
    expect(syncDot(status({ phase: "idle", pending: 1 }))).toBe("pending");
    expect(syncDot(status({ phase: "syncing", pending: 1 }))).toBe("syncing");
  });
});
