// Turning a typed query into a full-text match and a hit's snippet back into
// readable text. The index holds ё folded to е (its tokenizer keeps them
// apart), so queries are folded the same way and snippets are mapped back
// onto the stored text to show the letters as typed.

export const MATCH_START = "\u0001";
export const MATCH_END = "\u0002";
export const CUT = "…";

export function foldYo(text: string): string {
  return text.replace(/ё/g, "е").replace(/Ё/g, "Е");
}

const SEPARATORS = /[\s"'()*:^+\-]+/u;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** The pieces of a query worth searching for; empty when there are none. */
export function queryTerms(query: string): string[] {
  return foldYo(query)
    .split(SEPARATORS)
    .map((piece) => piece.trim())
    .filter((piece) => LETTER_OR_DIGIT.test(piece));
}

// ---------------------------------------------------------------- matching in the page

/** What the index takes as one word: letters, digits, private-use characters and the marks on them. */
const WORD = /[\p{L}\p{N}\p{Co}\p{M}]+/gu;
const NOT_ASCII = /[^\x00-\x7f]/;
const LATIN_WITH_MARK = /[\u00c0-\u024f\u1e00-\u1eff]/g;
const MARK_AFTER_ASCII = /([a-z])\p{M}+/gu;

/**
 * A word as the index compares it: lower case, ё as е, and Latin letters
 * without their accents. The index leaves the marks of other scripts (й, ї,
 * ά) as they are, and so does this.
 */
export function foldWord(word: string): string {
  const lower = word.toLowerCase();
  if (!NOT_ASCII.test(lower)) return lower;
  return foldYo(lower)
    .replace(LATIN_WITH_MARK, (letter) => letter.normalize("NFD").replace(/\p{M}/gu, ""))
    .replace(MARK_AFTER_ASCII, "$1");
}

export interface MatchRange {
  from: number;
  to: number;
}

/** Finds the words of a text that a search for some terms matches. */
export type TermMatcher = (text: string, offset?: number) => MatchRange[];

/**
 * The words a search for `terms` (as queryTerms gives them) finds, the way
 * the index finds them: a word that begins with a term, or for a term of
 * several words (a.b) those words in a row, the last one begun. Every term
 * is looked for on its own. Null when there is nothing to look for.
 */
export function termMatcher(terms: readonly string[]): TermMatcher | null {
  const phrases = terms
    .map((term) => Array.from(term.matchAll(WORD), (m) => foldWord(m[0])))
    .filter((words) => words.length > 0);
  if (phrases.length === 0) return null;
  const single = phrases.filter((words) => words.length === 1).map((words) => words[0]!);
  const several = phrases.filter((words) => words.length > 1);
  return (text, offset = 0) => {
    const found: MatchRange[] = [];
    const words = several.length > 0 ? Array.from(text.matchAll(WORD)) : null;
    let index = 0;
    for (const match of words ?? text.matchAll(WORD)) {
      const at = match.index;
      const word = foldWord(match[0]);
      let end = -1;
      for (const term of single) {
        if (word.startsWith(term)) {
          end = at + match[0].length;
          break;
        }
      }
      if (words) {
        for (const phrase of several) {
          const last = phraseEnd(words, index, phrase);
          if (last > end) end = last;
        }
      }
      index++;
      if (end < 0) continue;
      const previous = found.at(-1);
      if (previous && previous.to >= at + offset) previous.to = Math.max(previous.to, end + offset);
      else found.push({ from: at + offset, to: end + offset });
    }
    return found;
  };
}

function phraseEnd(words: RegExpExecArray[] | RegExpMatchArray[], start: number, phrase: readonly string[]): number {
  if (start + phrase.length > words.length) return -1;
  for (let k = 0; k < phrase.length; k++) {
    const word = foldWord(words[start + k]![0]);
    const wanted = phrase[k]!;
    if (k < phrase.length - 1 ? word !== wanted : !word.startsWith(wanted)) return -1;
  }
  const last = words[start + phrase.length - 1]!;
  return last.index! + last[0].length;
}

/**
 * Every term as a quoted prefix phrase, all of them required. Quoting keeps
 * whatever the user typed from being read as query syntax.
 */
export function matchExpression(terms: readonly string[]): string {
  return terms.map((term) => `"${term.replace(/"/g, '""')}"*`).join(" AND ");
}

/**
 * Puts the stored letters back into a snippet the index cut from the folded
 * body. The snippet's text, without its markers and possibly without its
 * cut-off marks, is looked up in the folded body; when it is not found the
 * snippet stays as the index gave it.
 */
export function restoreSnippet(snippet: string, storedBody: string): string {
  const plain = snippet.replaceAll(MATCH_START, "").replaceAll(MATCH_END, "");
  const folded = foldYo(storedBody);
  const leading = plain.startsWith(CUT);
  const trailing = plain.endsWith(CUT);
  const candidates: { text: string; dropsLead: boolean; dropsTrail: boolean }[] = [
    { text: plain, dropsLead: false, dropsTrail: false },
  ];
  if (leading) candidates.push({ text: plain.slice(1), dropsLead: true, dropsTrail: false });
  if (trailing) candidates.push({ text: plain.slice(0, -1), dropsLead: false, dropsTrail: true });
  if (leading && trailing && plain.length > 1) candidates.push({ text: plain.slice(1, -1), dropsLead: true, dropsTrail: true });

  for (const candidate of candidates) {
    const at = folded.indexOf(candidate.text);
    if (at < 0) continue;
    let out = "";
    let position = at;
    let k = 0; // index into the marker-free text
    for (let i = 0; i < snippet.length; i++) {
      const unit = snippet[i]!;
      if (unit === MATCH_START || unit === MATCH_END) {
        out += unit;
        continue;
      }
      const isCutMark = (candidate.dropsLead && k === 0) || (candidate.dropsTrail && k === plain.length - 1);
      // Folding keeps every UTF-16 unit in place, so positions line up.
      out += isCutMark ? unit : storedBody[position++]!;
      k++;
    }
    return out;
  }
  return snippet;
}

const LINK = /!?\[([^\]\n]*)\]\(([^)\n]*)\)/g;
const CUT_LINK_AT_END = /!?\[([^\]\n]*)\]\(([^)\n]*)$/;
const LINE_START = /^[ \t]{0,3}(?:#{1,6}|>+|[-*+]|\d+[.)])[ \t]+/gm;
const EMPHASIS = /\*\*|__|~~|`|\*/g;

/** Snippets are shown as plain text: links keep their text, marks go. */
export function stripMarkdown(snippet: string): string {
  return snippet
    .replace(LINK, "$1")
    .replace(CUT_LINK_AT_END, (_, text: string, target: string) => (target.endsWith(CUT) ? `${text}${CUT}` : text))
    .replace(LINE_START, "")
    .replace(EMPHASIS, "")
    .replace(/[ \t]+/g, " ");
}
