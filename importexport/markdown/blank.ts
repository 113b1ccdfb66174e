// Copies of a note body in which parts that must not be searched are spaces
// of the same length, so positions found in the copy fit the real body.
import type { Link } from "./scan";

function spaces(text: string): string {
  return text.replace(/[^\n]/g, " ");
}

/** Blanks fenced code blocks and inline code; line breaks stay. */
export function blankCode(body: string): string {
  const out: string[] = [];
  let fence: { char: string; length: number } | null = null;
  let pos = 0;
  while (pos <= body.length) {
    let end = body.indexOf("\n", pos);
    if (end < 0) end = body.length;
    const line = body.slice(pos, end);
    if (fence) {
      const trimmed = line.trim();
      const mark = fence.char;
      const closes = trimmed.length >= fence.length && [...trimmed].every((c) => c === mark);
      out.push(spaces(line));
      if (closes) fence = null;
    } else {
      const open = /^(`{3,}|~{3,})/.exec(line);
      if (open) {
        fence = { char: (open[1] as string)[0] as string, length: (open[1] as string).length };
        out.push(spaces(line));
      } else {
        out.push(line.includes("`") ? line.replace(/`[^`\n]*`/g, spaces) : line);
      }
    }
    if (end >= body.length) break;
    out.push("\n");
    pos = end + 1;
  }
  return out.join("");
}

const SCHEME_CHAR = /[A-Za-z0-9+.-]/;
const LETTER = /[A-Za-z]/;
const URL_END = /[\s<>()]/;

/** Blanks what a hashtag search must skip: wiki links, link targets, HTML tags and addresses. */
export function blankForHashtags(codeBlanked: string, links: readonly Link[]): string {
  const text = codeBlanked;
  // None of these ranges spans a line break, so plain spaces keep the lines.
  const ranges: [number, number][] = [];
  for (const link of links) ranges.push([link.kind === "wiki" ? link.start : link.targetStart, link.end]);
  if (text.includes("<")) {
    for (const m of text.matchAll(/<[^<>\n]*>/g)) ranges.push([m.index, m.index + m[0].length]);
  }
  // Addresses: walk out from each "://" rather than searching for the scheme first.
  for (let at = text.indexOf("://"); at >= 0; at = text.indexOf("://", at + 3)) {
    let s = at;
    while (s > 0 && SCHEME_CHAR.test(text[s - 1] as string)) s--;
    while (s < at && !LETTER.test(text[s] as string)) s++;
    if (s === at) continue;
    let e = at + 3;
    while (e < text.length && !URL_END.test(text[e] as string)) e++;
    ranges.push([s, e]);
    at = e - 3;
  }
  if (ranges.length === 0) return text;
  ranges.sort((a, b) => a[0] - b[0]);
  const out: string[] = [];
  let from = 0;
  for (const [s, e] of ranges) {
    const start = Math.max(s, from);
    if (e <= start) continue;
    out.push(text.slice(from, start), " ".repeat(e - start));
    from = e;
  }
  out.push(text.slice(from));
  return out.join("");
}
