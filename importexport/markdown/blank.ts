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

/** Blanks what a hashtag search must skip: wiki links, link targets, HTML tags and addresses. */
export function blankForHashtags(codeBlanked: string, links: readonly Link[]): string {
  const chars = codeBlanked.split("");
  const clear = (from: number, to: number) => {
    for (let k = from; k < to; k++) if (chars[k] !== "\n") chars[k] = " ";
  };
  for (const link of links) clear(link.kind === "wiki" ? link.start : link.targetStart, link.end);
  let text = chars.join("");
  text = text.includes("<") ? text.replace(/<[^<>\n]*>/g, spaces) : text;
  // Addresses: walk out from each "://" rather than searching for the scheme first.
  const out = text.split("");
  for (let at = text.indexOf("://"); at >= 0; at = text.indexOf("://", at + 3)) {
    let s = at;
    while (s > 0 && SCHEME_CHAR.test(text[s - 1] as string)) s--;
    while (s < at && !/[A-Za-z]/.test(text[s] as string)) s++;
    if (s === at) continue;
    let e = at + 3;
    while (e < text.length && !/[\s<>()]/.test(text[e] as string)) e++;
    for (let k = s; k < e; k++) out[k] = " ";
    at = e - 3;
  }
  return out.join("");
}
