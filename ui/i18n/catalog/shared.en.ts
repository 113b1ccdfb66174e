// The shared catalogue in English.
import type { EnglishPlural } from "../types";

export const sharedEn = {
  "unit.b": "B",
  "unit.kb": "KB",
  "unit.mb": "MB",
  "unit.gb": "GB",
  "common.cancel": "Cancel",
  "common.close": "Close",
  "time.sec": "{n} s",
  "time.min": "{n} min",
  "trash.expiresIn": { one: "Will be deleted in {count} day", other: "Will be deleted in {count} days" },
} as const satisfies Record<string, string | EnglishPlural>;
