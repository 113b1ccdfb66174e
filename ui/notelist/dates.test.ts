import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { listDateLabel } from "./dates";

// Local times, so the calendar days hold in any time zone the tests run in.
const now = new Date(2026, 11, 31, 14, 5).getTime();
const at = (y: number, m: number, d: number, h = 9, min = 7) => new Date(y, m, d, h, min).getTime();

describe("listDateLabel", () => {
  afterEach(() => setLanguage("en"));

  it.each([
    ["en", at(2026, 11, 31, 9, 7), "9:07 AM"],
    ["ru", at(2026, 11, 31, 9, 7), "09:07"],
    ["en", at(2026, 11, 30, 23, 59), "Yesterday"],
    ["ru", at(2026, 11, 30, 0, 0), "вчера"],
    ["en", at(2026, 11, 3), "Dec 3"],
    ["ru", at(2026, 0, 3), "3 янв."],
    ["en", at(2025, 11, 31), "Dec 31, 2025"],
    ["ru", at(2025, 11, 31), "31 дек. 2025 г."],
  ] as const)("in %s reads %s as %s", (lang, time, expected) => {
    setLanguage(lang);
    expect(listDateLabel(time, now).replace(/\u202f/g, " ")).toBe(expected);
  });
});
