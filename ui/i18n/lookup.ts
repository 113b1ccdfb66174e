// Filling placeholders and choosing plural forms: the rules every catalogue
// text goes through, kept free of the language state so they can be tested
// on their own.
import type { Entry, Language, ParamValue } from "./types";

export type PluralCategory = "one" | "few" | "many" | "other";

export function pluralCategory(lang: Language, count: number): PluralCategory {
  const n = Math.abs(count);
  if (!Number.isInteger(n)) return "other";
  if (lang === "ru") {
    const mod10 = n % 10;
    const mod100 = n % 100;
    if (mod10 === 1 && mod100 !== 11) return "one";
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return "few";
    return "many";
  }
  return n === 1 ? "one" : "other";
}

const FALLBACK: readonly PluralCategory[] = ["other", "many", "one"];

/** The form of an entry for a count; a missing form falls back to other, many, one. */
export function chooseForm(entry: Entry, lang: Language, count: number): string {
  if (typeof entry === "string") return entry;
  const wanted = entry[pluralCategory(lang, count)];
  if (wanted !== undefined) return wanted;
  for (const form of FALLBACK) {
    const text = entry[form];
    if (text !== undefined) return text;
  }
  return "";
}

/** Replaces each {name} that has a parameter; any other braces stay as written. */
export function fillPlaceholders(text: string, params?: Readonly<Record<string, ParamValue | undefined>>): string {
  if (!params) return text;
  return text.replace(/\{([^{}\s]+)\}/g, (whole, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(params, name) ? params[name] : undefined;
    return value === undefined ? whole : String(value);
  });
}

/** Every placeholder name a text holds, in order of first appearance. */
export function placeholderNames(text: string): string[] {
  const names: string[] = [];
  for (const match of text.matchAll(/\{([^{}\s]+)\}/g)) {
    const name = match[1]!;
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

export function renderEntry(
  entry: Entry,
  lang: Language,
  params?: Readonly<Record<string, ParamValue | undefined>>,
): string {
  return fillPlaceholders(chooseForm(entry, lang, Number(params?.count ?? 0)), params);
}
