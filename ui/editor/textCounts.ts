// Words and characters of a note and of its selection, and how they read.
// A document is counted piece by piece along its tree, and the counts of the
// pieces an edit left alone are kept, so a long note costs little to count
// again after each pause in the typing.
import type { Text } from "@codemirror/state";
import { localeTag, msg } from "../i18n";

export interface TextCounts {
  words: number;
  /** Characters as a reader counts them, line breaks left out. */
  chars: number;
}

// A word: letters and digits, joined by an apostrophe or a hyphen (don't, Ростов-на-Дону).
const WORD = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu;
// A link's or an image's address is not read as words, nor is an attachment's id.
const LINK_TARGET = /\]\([^)\n]*\)/g;
const SURROGATE_PAIR = /[\ud800-\udbff][\udc00-\udfff]/g;
/** Words read a minute, for the reading time. */
const WORDS_PER_MINUTE = 200;

function countWords(text: string): number {
  let n = 0;
  for (const _ of text.replace(LINK_TARGET, "]").matchAll(WORD)) n++;
  return n;
}

function countChars(text: string): number {
  let breaks = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) breaks++;
  const pairs = text.match(SURROGATE_PAIR)?.length ?? 0;
  return text.length - breaks - pairs;
}

export const sameCounts = (a: TextCounts | null, b: TextCounts | null) => a === b || (a !== null && b !== null && a.words === b.words && a.chars === b.chars);

export function countText(text: string): TextCounts {
  return { words: countWords(text), chars: countChars(text) };
}

const kept = new WeakMap<Text, TextCounts>();

/** The counts of a whole document; pieces it shares with an earlier version are not counted again. */
export function countDoc(doc: Text): TextCounts {
  const known = kept.get(doc);
  if (known) return known;
  let counts: TextCounts;
  if (doc.children) {
    counts = { words: 0, chars: 0 };
    for (const child of doc.children) {
      const part = countDoc(child);
      counts.words += part.words;
      counts.chars += part.chars;
    }
  } else {
    // A leaf holds whole lines, and no word runs over a line break.
    counts = countText(doc.sliceString(0));
  }
  kept.set(doc, counts);
  return counts;
}

// One formatter a language: making one costs far more than formatting.
const numberFormats = new Map<string, Intl.NumberFormat>();
const number = (n: number) => {
  const locale = localeTag();
  let format = numberFormats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale);
    numberFormats.set(locale, format);
  }
  return format.format(n);
};

/** "1,204 words · 6,530 characters · 6 min" */
export function noteCountsText(counts: TextCounts): string {
  const parts = [msg("count.words", { count: counts.words, n: number(counts.words) }), msg("count.chars", { count: counts.chars, n: number(counts.chars) })];
  if (counts.words > 0) {
    const minutes = Math.max(1, Math.round(counts.words / WORDS_PER_MINUTE));
    parts.push(msg("count.readTime", { n: number(minutes) }));
  }
  return parts.join(" · ");
}

/** "Selected: 38 words, 210 characters" */
export function selectionCountsText(counts: TextCounts): string {
  const what = `${msg("count.words", { count: counts.words, n: number(counts.words) })}, ${msg("count.chars", { count: counts.chars, n: number(counts.chars) })}`;
  return msg("count.selection", { what });
}
