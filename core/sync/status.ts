// What the interface shows of sync: the phase, the message of a failed run
// and the one-line status text. Messages are kept as catalogue keys with
// their values, so a language switch changes the line without a new run.
import { ApiError, NetworkError, TrafficHardLimitError } from "../errors";

export type SyncPhase = "off" | "idle" | "syncing" | "error" | "auth" | "deleted";

/** The catalogue keys the status uses. */
export type SyncTextKey =
  | "traffic.hardLimit"
  | "traffic.limit"
  | "err.accountDeleted"
  | "err.unauthorized"
  | "err.quotaAttachmentsDot"
  | "sync.serverError"
  | "sync.networkRetry"
  | "sync.pending"
  | "sync.syncing"
  | "sync.syncingPending"
  | "sync.auth"
  | "sync.deleted"
  | "sync.errorDefault"
  | "sync.quota"
  | "sync.last"
  | "sync.waiting"
  | "sync.local"
  | "sb.sync";

/** A failed run's message: a catalogue text, or a raw one for faults the catalogue has no text for. */
export type SyncMessage =
  | { key: "traffic.hardLimit"; resetAt: number }
  | { key: "sync.serverError"; message: string }
  | { key: "err.accountDeleted" | "err.unauthorized" | "err.quotaAttachmentsDot" | "sync.networkRetry" }
  | { key: null; message: string };

export interface SyncStatus {
  phase: SyncPhase;
  /** End time of the last successful run. */
  lastSyncAt: number | null;
  error: SyncMessage | null;
  pending: number;
  quotaExceeded: boolean;
  trafficResetAt: number | null;
  trafficHardResetAt: number | null;
  tooLarge: number;
}

export const START_STATUS: Readonly<SyncStatus> = Object.freeze({
  phase: "off",
  lastSyncAt: null,
  error: null,
  pending: 0,
  quotaExceeded: false,
  trafficResetAt: null,
  trafficHardResetAt: null,
  tooLarge: 0,
});

/** First match wins. */
export function classifySyncError(error: unknown): { phase: "error" | "auth" | "deleted"; message: SyncMessage } {
  if (error instanceof TrafficHardLimitError) {
    return { phase: "error", message: { key: "traffic.hardLimit", resetAt: error.resetAt } };
  }
  if (error instanceof ApiError) {
    if (error.code === "account_deleted") return { phase: "deleted", message: { key: "err.accountDeleted" } };
    if (error.status === 401 || error.code === "unauthorized" || error.code === "invalid_grant") {
      return { phase: "auth", message: { key: "err.unauthorized" } };
    }
    if (error.code === "quota_exceeded") return { phase: "error", message: { key: "err.quotaAttachmentsDot" } };
    return { phase: "error", message: { key: "sync.serverError", message: error.message } };
  }
  if (error instanceof NetworkError) return { phase: "error", message: { key: "sync.networkRetry" } };
  const text = error instanceof Error ? error.message : String(error);
  return { phase: "error", message: { key: null, message: text } };
}

/** How the status reaches words: the catalogue lookup and the language for dates and times. */
export interface SyncWords {
  lang: "en" | "ru";
  text(key: SyncTextKey, params?: Record<string, string | number>): string;
  /** For tests; the system's zone when absent. */
  timeZone?: string;
}

function localeOf(words: SyncWords): string {
  return words.lang === "ru" ? "ru-RU" : "en-US";
}

/** A reset date: the day and the full month name, in UTC. */
export function formatResetDate(time: number, words: SyncWords): string {
  return new Intl.DateTimeFormat(localeOf(words), { day: "numeric", month: "long", timeZone: "UTC" }).format(time);
}

/** The clock time when `time` falls on today, else the day, short month and clock time. */
export function formatSyncTime(time: number, now: number, words: SyncWords): string {
  const zone = words.timeZone === undefined ? {} : { timeZone: words.timeZone };
  const locale = localeOf(words);
  const clock = new Intl.DateTimeFormat(locale, { hour: words.lang === "ru" ? "2-digit" : "numeric", minute: "2-digit", ...zone }).format(time);
  const day = new Intl.DateTimeFormat(locale, { year: "numeric", month: "numeric", day: "numeric", ...zone });
  if (day.format(time) === day.format(now)) return clock;
  const date = new Intl.DateTimeFormat(locale, { day: "numeric", month: "short", ...zone }).format(time);
  return `${date}, ${clock}`;
}

export function syncMessageText(message: SyncMessage, words: SyncWords): string {
  switch (message.key) {
    case null:
      return message.message;
    case "traffic.hardLimit":
      return words.text("traffic.hardLimit", { date: formatResetDate(message.resetAt, words) });
    case "sync.serverError":
      return words.text("sync.serverError", { message: message.message });
    default:
      return words.text(message.key);
  }
}

const JOIN = " · ";

/** The status line of the sidebar and the account settings; empty when sync is off. */
export function syncStatusText(status: SyncStatus, words: SyncWords, now: number = Date.now()): string {
  const pending = status.pending > 0 ? words.text("sync.pending", { n: status.pending }) : "";
  const withPending = (text: string) => (pending ? `${text}${JOIN}${pending}` : text);
  switch (status.phase) {
    case "off":
      return "";
    case "syncing":
      return pending ? words.text("sync.syncingPending", { pending }) : words.text("sync.syncing");
    case "auth":
      return words.text("sync.auth");
    case "deleted":
      return words.text("sync.deleted");
    case "error":
      return withPending(status.error ? syncMessageText(status.error, words) : words.text("sync.errorDefault"));
    case "idle":
      if (status.trafficHardResetAt !== null) {
        return withPending(words.text("traffic.hardLimit", { date: formatResetDate(status.trafficHardResetAt, words) }));
      }
      if (status.trafficResetAt !== null) {
        return withPending(words.text("traffic.limit", { date: formatResetDate(status.trafficResetAt, words) }));
      }
      if (status.quotaExceeded) return words.text("sync.quota");
      return withPending(
        status.lastSyncAt !== null
          ? words.text("sync.last", { time: formatSyncTime(status.lastSyncAt, now, words) })
          : words.text("sync.waiting"),
      );
  }
}

export type SyncDot = "off" | "ok" | "syncing" | "pending" | "error";

/** The colour of the sidebar's dot. */
export function syncDot(status: SyncStatus): SyncDot {
  switch (status.phase) {
    case "off":
      return "off";
    case "syncing":
      return "syncing";
    case "error":
    case "auth":
    case "deleted":
      return "error";
    case "idle":
      return status.pending > 0 ? "pending" : "ok";
  }
}
