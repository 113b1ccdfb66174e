import { afterEach, describe, expect, it } from "vitest";
import { formatDate, formatSize, formatTime, formatWait, localeTag } from "./format";
import { setLanguage } from "./language";

afterEach(() => setLanguage("en"));

// 2026-03-05 09:07 in Moscow (UTC+3 all year round).
const MORNING = Date.UTC(2026, 2, 5, 6, 7);
// 2026-12-31 23:45 in Moscow.
const EVENING = Date.UTC(2026, 11, 31, 20, 45);
const zone = { timeZone: "Europe/Moscow" };

// Intl puts a narrow no-break space before AM/PM; compare with plain spaces.
const plain = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");

describe("localeTag", () => {
  it("is ru-RU for Russian and en-US otherwise", () => {
    expect(localeTag("ru")).toBe("ru-RU");
    expect(localeTag("en")).toBe("en-US");
    setLanguage("ru");
    expect(localeTag()).toBe("ru-RU");
  });
});

describe("formatTime", () => {
  it.each([
    ["en", MORNING, "9:07 AM"],
    ["en", EVENING, "11:45 PM"],
    ["ru", MORNING, "09:07"],
    ["ru", EVENING, "23:45"],
  ] as const)("in %s shows %s as %s", (lang, time, expected) => {
    setLanguage(lang);
    expect(plain(formatTime(time, zone))).toBe(expected);
  });
});

describe("formatDate", () => {
  it.each([
    ["en", { day: "numeric", month: "short" }, "Mar 5"],
    ["ru", { day: "numeric", month: "short" }, "5 мар."],
    ["en", { day: "numeric", month: "long", year: "numeric" }, "March 5, 2026"],
    ["ru", { day: "numeric", month: "long", year: "numeric" }, "5 марта 2026 г."],
  ] as const)("in %s with %j reads %s", (lang, options, expected) => {
    setLanguage(lang);
    expect(plain(formatDate(MORNING, { ...options, ...zone }))).toBe(expected);
  });

  it("uses the time zone it is given", () => {
    expect(formatDate(EVENING, { day: "numeric", timeZone: "UTC" })).toBe("31");
    expect(formatDate(EVENING, { day: "numeric", timeZone: "Europe/Moscow" })).toBe("31");
    expect(formatDate(Date.UTC(2026, 11, 31, 22, 0), { day: "numeric", timeZone: "Europe/Moscow" })).toBe("1");
  });
});

describe("formatSize", () => {
  it.each([
    [0, "0 B", "0 Б"],
    [1023, "1023 B", "1023 Б"],
    [1024, "1 KB", "1 КБ"],
    [1536, "1.5 KB", "1,5 КБ"],
    [1_048_575, "1024 KB", "1024 КБ"],
    [1_048_576, "1 MB", "1 МБ"],
    [10_485_760, "10 MB", "10 МБ"],
    [209_715_200, "200 MB", "200 МБ"],
    [1_073_741_824, "1 GB", "1 ГБ"],
    [5_905_580_032, "5.5 GB", "5,5 ГБ"],
    [5 * 1024 ** 4, "5120 GB", "5120 ГБ"],
  ])("%s bytes read %s and %s", (bytes, en, ru) => {
    expect(formatSize(bytes)).toBe(en);
    setLanguage("ru");
    expect(formatSize(bytes)).toBe(ru);
  });
});

describe("waiting times", () => {
  it.each([
    [0, "1 s", "1 с"],
    [0.2, "1 s", "1 с"],
    [1, "1 s", "1 с"],
    [29.1, "30 s", "30 с"],
    [59.5, "60 s", "60 с"],
    [60, "1 min", "1 мин"],
    [61, "2 min", "2 мин"],
    [3600, "60 min", "60 мин"],
  ])("%s seconds read %s and %s", (seconds, en, ru) => {
    expect(formatWait(seconds)).toBe(en);
    setLanguage("ru");
    expect(formatWait(seconds)).toBe(ru);
  });
});
