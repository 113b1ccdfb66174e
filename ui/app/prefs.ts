// The interface preferences: one JSON text in the secret store, read back
// field by field so that a damaged or older record still gives usable values.
import { SECRET_NAMES } from "../../core/keys/secretNames";
import { type LanguageSetting, languageSetting } from "../i18n";

export type ThemeSetting = "system" | "light" | "dark";
export type SortField = "updated" | "created" | "title";

export interface SortPreference {
  field: SortField;
  reverse: boolean;
}

export interface UiPrefs {
  theme: ThemeSetting;
  language: LanguageSetting;
  sort: SortPreference;
  checkUpdates: boolean;
  updateCheckedAt?: number;
  updateDismissed?: string;
  sideWidth?: number;
  listWidth?: number;
}

export const PREFS_SECRET = SECRET_NAMES.uiPrefs;

export const DEFAULT_PREFS: UiPrefs = Object.freeze({
  theme: "system",
  language: "system",
  sort: Object.freeze({ field: "updated", reverse: false }),
  checkUpdates: true,
}) as UiPrefs;

export function readSort(value: unknown): SortPreference {
  const record = value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const field = record.field === "created" || record.field === "title" ? record.field : "updated";
  return { field, reverse: record.reverse === true };
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** A width inside the readable range, clamped to the usable one; anything else is dropped. */
function readWidth(value: unknown, readable: [number, number], usable: [number, number]): number | undefined {
  if (!finite(value) || value < readable[0] || value > readable[1]) return undefined;
  return Math.min(usable[1], Math.max(usable[0], value));
}

/** The preferences a stored text holds; a missing, unreadable or malformed text gives the defaults. */
export function readPrefs(text: string | null | undefined): UiPrefs {
  let record: Record<string, unknown> = {};
  if (typeof text === "string") {
    try {
      const parsed: unknown = JSON.parse(text);
      if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) {
        record = parsed as Record<string, unknown>;
      }
    } catch {
      // Unreadable: the defaults.
    }
  }
  const prefs: UiPrefs = {
    theme: record.theme === "light" || record.theme === "dark" ? record.theme : "system",
    language: languageSetting(record.language),
    sort: readSort(record.sort),
    checkUpdates: record.checkUpdates !== false,
  };
  if (finite(record.updateCheckedAt)) prefs.updateCheckedAt = record.updateCheckedAt;
  if (typeof record.updateDismissed === "string" && record.updateDismissed.length <= 32) {
    prefs.updateDismissed = record.updateDismissed;
  }
  const side = readWidth(record.sideWidth, [90, 720], [180, 360]);
  if (side !== undefined) prefs.sideWidth = side;
  const list = readWidth(record.listWidth, [110, 1040], [220, 520]);
  if (list !== undefined) prefs.listWidth = list;
  return prefs;
}

export interface PrefsBackend {
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<void>;
}

/** Read once at start; a store that fails gives the defaults. */
export async function loadPrefs(backend: PrefsBackend): Promise<UiPrefs> {
  try {
    return readPrefs(await backend.get(PREFS_SECRET));
  } catch {
    return readPrefs(null);
  }
}

/** Written whole; a failed write is ignored and the change stays in effect. */
export async function savePrefs(backend: PrefsBackend, prefs: UiPrefs): Promise<void> {
  try {
    await backend.set(PREFS_SECRET, JSON.stringify(prefs));
  } catch {
    // Kept for this run only.
  }
}
