// The account's limits and usage as the lines the account screens show.
import type { AccountDetails } from "../../../core/sync/authClient";
import { formatDate, formatSize, msg } from "../../i18n";

/** The largest attachment that syncs, shown as the per-file maximum. */
export const ATTACHMENT_LIMIT_BYTES = 10_485_760;

/** The reset day of the traffic counter, in UTC as the service counts months. */
export function resetDate(resetAt: number): string {
  return formatDate(resetAt, { day: "numeric", month: "long", timeZone: "UTC" });
}

function amount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0;
}

export function usageLines(details: AccountDetails): string[] {
  const { usage, limits } = details;
  return [
    msg("traffic.line", {
      used: formatSize(amount(usage.traffic?.used)),
      limit: formatSize(amount(limits.maxTrafficBytesPerMonth)),
      date: resetDate(amount(usage.traffic?.resetAt)),
    }),
    msg("acct.usageDevices", { count: amount(usage.devices) }),
    msg("acct.usageBlobs", {
      count: amount(usage.blobCount),
      used: formatSize(amount(usage.blobBytes)),
      limit: formatSize(amount(limits.maxBlobBytesTotal)),
      max: formatSize(ATTACHMENT_LIMIT_BYTES),
    }),
    msg("acct.usageHistory", { count: amount(limits.historyDays) }),
  ];
}

/** When a device was last seen, in the interface's language. */
export function lastSeenDate(lastSeenAt: number): string {
  return formatDate(lastSeenAt, { day: "numeric", month: "long", year: "numeric" });
}
