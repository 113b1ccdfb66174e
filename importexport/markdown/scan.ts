// Finds wiki links and Markdown links in a body whose code is blanked. Hand
// written rather than regular expressions so that a hostile line (millions
// of "[" without a "]") stays linear.

export interface WikiLink {
  kind: "wiki";
  start: number;
  end: number;
  embed: boolean;
  inner: string;
}

export interface MarkdownLink {
  kind: "md";
  start: number;
  end: number;
  embed: boolean;
  text: string;
  target: string;
  /** Where "](" begins, for blanking link targets. */
  targetStart: number;
}

export type Link = WikiLink | MarkdownLink;

/** indexOf whose answers are cached, for queries whose start only grows. */
class Next {
  private from = -1;
  private found = -1;

  constructor(
    private readonly text: string,
    private readonly needle: string,
  ) {}

  at(from: number): number {
    if (this.from >= 0 && from >= this.from && (this.found < 0 || from <= this.found)) return this.found;
    this.from = from;
    this.found = this.text.indexOf(this.needle, from);
    return this.found;
  }
}

function isBlank(c: string | undefined): boolean {
  return c === " " || c === "\t";
}

export function scanLinks(text: string): Link[] {
  const links: Link[] = [];
  const newline = new Next(text, "\n");
  const wikiClose = new Next(text, "]]");
  const close = new Next(text, "]");
  const open = new Next(text, "[");
  const within = (from: number, to: number) => {
    const nl = newline.at(from);
    return nl < 0 || nl > to;
  };
  let i = text.indexOf("[");
  while (i >= 0) {
    const embed = i > 0 && text[i - 1] === "!";
    const start = embed ? i - 1 : i;
    if (text[i + 1] === "[") {
      const end = wikiClose.at(i + 2);
      const nested = open.at(i + 2);
      if (end >= 0 && within(i, end) && (nested < 0 || nested > end)) {
        links.push({ kind: "wiki", start, end: end + 2, embed, inner: text.slice(i + 2, end) });
        i = text.indexOf("[", end + 2);
        continue;
      }
      i = text.indexOf("[", i + 1);
      continue;
    }
    const textEnd = close.at(i + 1);
    if (textEnd < 0) break;
    if (!within(i, textEnd) || text[textEnd + 1] !== "(") {
      i = text.indexOf("[", i + 1);
      continue;
    }
    const nested = open.at(i + 1);
    const parsed = nested >= 0 && nested < textEnd ? null : parseTarget(text, textEnd + 2);
    if (parsed) {
      links.push({
        kind: "md",
        start,
        end: parsed.end,
        embed,
        text: text.slice(i + 1, textEnd),
        target: parsed.target,
        targetStart: textEnd,
      });
      i = text.indexOf("[", parsed.end);
      continue;
    }
    i = text.indexOf("[", i + 1);
  }
  return links;
}

/** The target after "](": up to ")" with an optional title in quotes; null when it is no link. */
function parseTarget(text: string, from: number): { target: string; end: number } | null {
  let p = from;
  while (isBlank(text[p])) p++;
  let target: string;
  if (text[p] === "<") {
    let q = p + 1;
    while (q < text.length && text[q] !== ">" && text[q] !== "\n" && text[q] !== "<") q++;
    if (text[q] !== ">") return null;
    target = text.slice(p + 1, q);
    p = q + 1;
  } else {
    let q = p;
    while (q < text.length && text[q] !== ")" && text[q] !== "\n" && !isBlank(text[q])) q++;
    target = text.slice(p, q);
    p = q;
  }
  while (isBlank(text[p])) p++;
  const quote = text[p];
  if (quote === '"' || quote === "'") {
    let q = p + 1;
    while (q < text.length && text[q] !== quote && text[q] !== "\n") q++;
    if (text[q] !== quote) return null;
    p = q + 1;
    while (isBlank(text[p])) p++;
  }
  if (text[p] !== ")") return null;
  return { target, end: p + 1 };
}
