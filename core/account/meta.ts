// The account record kept in the secret store: where this device's notes
// sync to. Anything that does not read as a record counts as no account, so
// a damaged record never stops the start.
export type AccountMeta =
  | { kind: "none" }
  | { kind: "cloud"; email: string; deviceId: string; recoveryConfirmed: boolean }
  | { kind: "dropbox"; recoveryConfirmed: boolean; accountId?: string };

export const NO_ACCOUNT: AccountMeta = Object.freeze({ kind: "none" });

export function parseAccountMeta(text: string | null): AccountMeta {
  if (text === null) return NO_ACCOUNT;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return NO_ACCOUNT;
  }
  if (typeof value !== "object" || value === null) return NO_ACCOUNT;
  const record = value as Record<string, unknown>;
  const confirmed = record.recoveryConfirmed === true;
  if (record.kind === "cloud" && typeof record.email === "string" && typeof record.deviceId === "string") {
    return { kind: "cloud", email: record.email, deviceId: record.deviceId, recoveryConfirmed: confirmed };
  }
  if (record.kind === "dropbox") {
    return typeof record.accountId === "string"
      ? { kind: "dropbox", recoveryConfirmed: confirmed, accountId: record.accountId }
      : { kind: "dropbox", recoveryConfirmed: confirmed };
  }
  return NO_ACCOUNT;
}

export function accountMetaText(meta: Exclude<AccountMeta, { kind: "none" }>): string {
  return JSON.stringify(meta);
}
