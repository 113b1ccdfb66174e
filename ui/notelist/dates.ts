// The date of a row: the time today, "Yesterday", the day and month this
// year, else the day, month and year.
import { type Language, currentLanguage, dateTimeFormat, formatTime, localeTag } from "../i18n";

const DAY_MS = 86_400_000;

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// Fixed words rather than catalogue entries: they belong with the locale's own date forms.
const YESTERDAY: Record<Language, string> = { en: "Yesterday", ru: "вчера" };

/** In the interface language. */
export function listDateLabel(time: number, now: number): string {
  const lang = currentLanguage();
  const date = new Date(time);
  const today = new Date(now);
  if (sameDay(date, today)) return formatTime(date);
  if (sameDay(date, new Date(now - DAY_MS))) return YESTERDAY[lang];
  const options: Intl.DateTimeFormatOptions =
    date.getFullYear() === today.getFullYear()
      ? { day: "numeric", month: "short" }
      : { day: "numeric", month: "short", year: "numeric" };
  return dateTimeFormat(localeTag(lang), options).format(date);
}
