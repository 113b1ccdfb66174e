// Times, dates, sizes and waiting times in the interface language.
import { currentLanguage } from "./language";
import { msg } from "./messages";
import type { Language } from "./types";

export function localeTag(lang: Language = currentLanguage()): "ru-RU" | "en-US" {
  return lang === "ru" ? "ru-RU" : "en-US";
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();

/**
 * A formatter for a locale and options, made once: making one takes the
 * engine far longer than formatting with it, and every row of the list
 * formats a date each time it is drawn.
 */
export function dateTimeFormat(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}\u0000${JSON.stringify(options)}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, options);
    dateFormats.set(key, format);
  }
  return format;
}

/** Hours and minutes; hours unpadded in English ("9:05 AM"), two-digit in Russian ("09:05"). */
export function formatTime(time: number | Date, options: { timeZone?: string } = {}): string {
  const lang = currentLanguage();
  return dateTimeFormat(localeTag(lang), {
    hour: lang === "ru" ? "2-digit" : "numeric",
    minute: "2-digit",
    ...options,
  }).format(time);
}

export function formatDate(time: number | Date, options: Intl.DateTimeFormatOptions = {}): string {
  return dateTimeFormat(localeTag(), options).format(time);
}

const UNITS = ["unit.kb", "unit.mb", "unit.gb"] as const;

/** Bytes as "512 B", "1.5 KB", "10 MB"; one decimal, dropped when it is zero. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} ${msg("unit.b")}`;
  let value = bytes / 1024;
  let unit = 0;
  while (unit < UNITS.length - 1 && value >= 1024) {
    value /= 1024;
    unit += 1;
  }
  const number = value.toFixed(1).replace(/\.0$/, "");
  // Russian writes a decimal comma.
  return `${currentLanguage() === "ru" ? number.replace(".", ",") : number} ${msg(UNITS[unit]!)}`;
}

/** A waiting time given in seconds: "{n} s" under a minute (at least 1), else whole minutes, rounded up. */
export function formatWait(seconds: number): string {
  if (seconds < 60) return msg("time.sec", { n: Math.max(1, Math.ceil(seconds)) });
  return msg("time.min", { n: Math.ceil(seconds / 60) });
}
