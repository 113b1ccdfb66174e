// The update check: the product website's manifest is outside input, read
// strictly; anything unexpected offers nothing and says nothing.
import type { UiPrefs } from "../app/prefs";
import { WEBSITE_HOST } from "./build";

export const CHECK_EVERY_MS = 10_800_000;
export const CHECK_AT_MOST_EVERY_MS = 86_400_000;
// A Linux build reads its own entry: the others lead to downloads it cannot run.
const PLATFORM_KEY = "linux";
const PAGE_MAX_LENGTH = 512;

export interface UpdateOffer {
  version: string;
  /** The download page, normalised. */
  page: string;
}

const VERSION = /^(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})$/;

export function parseVersion(text: unknown): [number, number, number] | null {
  if (typeof text !== "string") return null;
  const match = VERSION.exec(text);
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : null;
}

/** Negative, zero or positive as a is older, the same or newer; numbers, not texts. */
export function compareVersions(a: [number, number, number], b: [number, number, number]): number {
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i]! - b[i]!;
  }
  return 0;
}

/** An https page on the product website, no port and no credentials: its normalised form, else null. */
export function checkedPage(text: unknown, host: string = WEBSITE_HOST): string | null {
  if (typeof text !== "string" || text.length > PAGE_MAX_LENGTH) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.port !== "" || url.username !== "" || url.password !== "") return null;
  if (url.host !== host) return null;
  return url.href;
}

/** The manifest's offer for this platform, or null for anything else. */
export function readManifest(text: unknown, host: string = WEBSITE_HOST): UpdateOffer | null {
  if (typeof text !== "string") return null;
  let manifest: unknown;
  try {
    manifest = JSON.parse(text);
  } catch {
    return null;
  }
  if (manifest === null || typeof manifest !== "object" || Array.isArray(manifest)) return null;
  const record = manifest as Record<string, unknown>;
  if (record.schema !== 1) return null;
  const entry = Object.hasOwn(record, PLATFORM_KEY) ? record[PLATFORM_KEY] : undefined;
  if (entry === null || typeof entry !== "object" || Array.isArray(entry)) return null;
  const { version, page } = entry as Record<string, unknown>;
  if (parseVersion(version) === null) return null;
  const normalised = checkedPage(page, host);
  if (normalised === null) return null;
  return { version: version as string, page: normalised };
}

/** Offered when newer than the running version and not put off by the user. */
export function offerToShow(offer: UpdateOffer | null, running: string, dismissed: string | undefined): UpdateOffer | null {
  if (offer === null || offer.version === dismissed) return null;
  const newer = parseVersion(offer.version);
  const current = parseVersion(running);
  if (newer === null || current === null || compareVersions(newer, current) <= 0) return null;
  return offer;
}

/** Checked at most once a day; a recorded time in the future does not hold a check back. */
export function checkDue(prefs: Pick<UiPrefs, "checkUpdates" | "updateCheckedAt">, now: number): boolean {
  if (!prefs.checkUpdates) return false;
  const last = prefs.updateCheckedAt;
  if (last === undefined || !Number.isFinite(last) || last > now) return true;
  return now - last >= CHECK_AT_MOST_EVERY_MS;
}

export interface UpdateCheckSteps {
  now(): number;
  prefs(): UiPrefs;
  setPrefs(next: UiPrefs): void;
  checkLatest(): Promise<string>;
  running: string;
}

/** One turn of the check; any failure gives no offer. */
export async function runUpdateCheck(steps: UpdateCheckSteps): Promise<UpdateOffer | null> {
  const now = steps.now();
  const prefs = steps.prefs();
  if (!checkDue(prefs, now)) return null;
  // Recorded before asking, so a failing request is not repeated within the day.
  steps.setPrefs({ ...prefs, updateCheckedAt: now });
  try {
    const offer = readManifest(await steps.checkLatest());
    return offerToShow(offer, steps.running, steps.prefs().updateDismissed);
  } catch {
    return null;
  }
}
