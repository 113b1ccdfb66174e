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
