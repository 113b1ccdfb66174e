// Evernote note markup to Markdown. Inline runs are built with private marks
// for line breaks and checkboxes, which paragraph assembly then turns into
// Markdown; everything else is escaped so that it reads back as the text it was.
import { type MarkupElement, type MarkupNode, findFirst, parseMarkup } from "./markup";

export interface MediaInfo {
  mime: string;
  filename: string;
}

export interface ConvertContext {
  /** The note's resources by lower-case MD5 hash. */
  media: Map<string, MediaInfo>;
  warn(message: string): void;
}

const BR = "\uE000";
const CHECK = "\uE001";
const MARKS = /[\uE000\uE001]/g;

const BLOCK = new Set([
  "div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "pre", "blockquote", "table", "thead", "tbody",
  "tfoot", "tr", "td", "th", "hr", "en-note", "center", "section", "article", "header", "footer", "body", "html",
]);
const HEADING = /^h([1-6])$/;
const ESCAPE_AFTER_BACKSLASH = new Set("\\`*_{}[]()#+-.!>~|");

export function convertNote(markup: string, ctx: ConvertContext): string {
  const root = parseMarkup(markup.replace(MARKS, ""));
  const start = findFirst(root, "en-note") ?? root;
  return new Converter(ctx).blocks(start.children, false).trimEnd();
}

function isWordCode(c: number): boolean {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c >= 0xc0;
}

const STAR = 42;
const BACKQUOTE = 96;
const UNDERSCORE = 95;
const BACKSLASH = 92;
const NEEDS_ESCAPE = /[*`_\\]/;

export function escapeText(raw: string): string {
  const text = raw.replace(/\s+/g, " ");
  if (!NEEDS_ESCAPE.test(text)) return text;
  let out = "";
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    let escaped: string | null = null;
    if (c === STAR || c === BACKQUOTE) escaped = `\\${text[i]}`;
    else if (c === UNDERSCORE) {
      if (!(i > 0 && isWordCode(text.charCodeAt(i - 1)) && i + 1 < text.length && isWordCode(text.charCodeAt(i + 1)))) escaped = "\\_";
    } else if (c === BACKSLASH && ESCAPE_AFTER_BACKSLASH.has(text[i + 1] ?? "")) escaped = "\\\\";
    if (escaped !== null) {
      out += text.slice(from, i) + escaped;
      from = i + 1;
    }
  }
  return out + text.slice(from);
}

function fenceFor(text: string, min: number): string {
  let longest = 0;
  for (const m of text.matchAll(/`+/g)) longest = Math.max(longest, m[0].length);
  return "`".repeat(longest >= min ? longest + 1 : min);
}

// Hand-written trims: a regex anchored at the end retries at every position of
// a long run (code keeps its white space), which hostile markup can make quadratic.
function isSpaceOrBreak(c: string): boolean {
  return c === BR || /\s/.test(c);
}

function trimRun(text: string, strip: (c: string) => boolean): [number, number] {
  let start = 0;
  let end = text.length;
  while (start < end && strip(text[start] as string)) start++;
  while (end > start && strip(text[end - 1] as string)) end--;
  return [start, end];
}

/** Lines trimmed and joined by single spaces, blank ones dropped. */
function flatten(text: string): string {
  return text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .join(" ");
}

function trimTrailingNewlines(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === "\n") end--;
  return text.slice(0, end);
}

function lines(text: string): string[] {
  return text.split("\n");
}

const CHECKLIST_LINE = /^\s*- \[[ x]\]/;
const LIST_MARKER = /^(?:[-+*] |\d+[.)] )/;

function join(blocks: string[], inListItem: boolean): string {
  const parts: string[] = [];
  let prev = "";
  for (const block of blocks) {
    if (block === "") continue;
    if (prev !== "") {
      const last = prev.slice(prev.lastIndexOf("\n") + 1);
      const tight = (CHECKLIST_LINE.test(last) && CHECKLIST_LINE.test(block)) || (inListItem && LIST_MARKER.test(block));
      parts.push(tight ? "\n" : "\n\n");
    }
    parts.push(block);
    prev = block;
  }
  return parts.join("");
}

const LINE_START_MARK = /^(?:#{1,6}\s|[-+]\s|\d+[.)]\s|>)/;

function escapeLineStart(line: string): string {
  if (!LINE_START_MARK.test(line)) return line;
  return line
    .replace(/^(#{1,6})(?=\s)/, "\\$1")
    .replace(/^([-+])(?=\s)/, "\\$1")
    .replace(/^(\d+)([.)])(?=\s)/, "$1\\$2")
    .replace(/^>/, "\\>");
}

class Converter {
  private readonly blockMemo = new WeakMap<MarkupElement, boolean>();
  private missingWarned = false;

  constructor(private readonly ctx: ConvertContext) {}

  private isBlock(node: MarkupNode): boolean {
    if (node.kind !== "element") return false;
    const known = this.blockMemo.get(node);
    if (known !== undefined) return known;
    const result = BLOCK.has(node.name) || node.children.some((c) => this.isBlock(c));
    this.blockMemo.set(node, result);
    return result;
  }

  blocks(nodes: MarkupNode[], inListItem: boolean): string {
    const out: string[] = [];
    let run: MarkupNode[] = [];
    const flush = () => {
      if (run.length > 0) out.push(this.paragraph(run, inListItem));
      run = [];
    };
    for (const node of nodes) {
      if (this.isBlock(node)) {
        flush();
        out.push(this.block(node as MarkupElement, inListItem));
      } else {
        run.push(node);
      }
    }
    flush();
    return join(out, inListItem);
  }

  private block(el: MarkupElement, inListItem: boolean): string {
    const heading = HEADING.exec(el.name);
    if (heading) {
      const text = flatten(this.assemble(this.inline(el.children)).replace(MARKS, ""));
      return text === "" ? "" : `${"#".repeat(Number(heading[1]))} ${text}`;
    }
    switch (el.name) {
      case "ul":
      case "ol":
        return this.list(el);
      case "pre":
        return this.codeBlock(el);
      case "hr":
        return "---";
      case "blockquote":
        return lines(this.blocks(el.children, false))
          .map((l) => (l === "" ? ">" : `> ${l}`))
          .join("\n");
      case "table":
        return this.table(el);
      default:
        if (el.name === "div" && (el.attrs.get("style") ?? "").replace(/\s+/g, "").includes("-en-codeblock:true")) {
          return this.codeBlock(el);
        }
        return this.blocks(el.children, inListItem);
    }
  }

  private list(el: MarkupElement): string {
    const items: string[] = [];
    for (const child of el.children) {
      if (child.kind === "element" && child.name === "li") {
        items.push(this.blocks(child.children, true));
      } else if (child.kind === "element" && (child.name === "ul" || child.name === "ol") && items.length > 0) {
        items[items.length - 1] = join([items[items.length - 1] as string, this.list(child)], true);
      } else if (child.kind === "element" || child.text.trim() !== "") {
        items.push(this.blocks([child], true));
      }
    }
    const startAttr = Number.parseInt(el.attrs.get("start") ?? "", 10);
    let n = el.name === "ol" && Number.isFinite(startAttr) ? startAttr : 1;
    const out: string[] = [];
    for (const item of items) {
      if (item === "") continue;
      const marker = el.name === "ol" ? `${n++}. ` : "- ";
      const indent = " ".repeat(marker.length);
      out.push(
        lines(item)
          .map((l, i) => (i === 0 ? marker + l : l === "" ? "" : indent + l))
          .join("\n"),
      );
    }
    return out.join("\n");
  }

  private codeBlock(el: MarkupElement): string {
    const text = trimTrailingNewlines(plainText(el));
    if (text.trim() === "") return "";
    const fence = fenceFor(text, 3);
    return `${fence}\n${text}\n${fence}`;
  }

  private table(el: MarkupElement): string {
    const rows: string[][] = [];
    const visit = (node: MarkupElement) => {
      for (const child of node.children) {
        if (child.kind !== "element") continue;
        if (child.name === "tr") {
          const cells = child.children
            .filter((c): c is MarkupElement => c.kind === "element" && (c.name === "td" || c.name === "th"))
            .map((c) => flatten(this.blocks(c.children, false)).replace(/\|/g, "\\|"));
          rows.push(cells);
        } else if (child.name === "thead" || child.name === "tbody" || child.name === "tfoot") {
          visit(child);
        }
      }
    };
    visit(el);
    const columns = Math.max(0, ...rows.map((r) => r.length));
    if (columns === 0) return "";
    const line = (cells: string[]) =>
      `|${Array.from({ length: columns }, (_, i) => ` ${cells[i] ?? ""} `).join("|")}|`;
    const out = [line(rows[0] as string[]), line(Array(columns).fill("---")), ...rows.slice(1).map(line)];
    return out.join("\n");
  }

  private inline(nodes: MarkupNode[]): string {
    let out = "";
    for (const node of nodes) out += this.inlineNode(node);
    return out;
  }

  private wrap(marker: string, content: string): string {
    const [start, end] = trimRun(content, (c) => /\s/.test(c));
    if (start === end) return content;
    return `${content.slice(0, start)}${marker}${content.slice(start, end)}${marker}${content.slice(end)}`;
  }

  private inlineNode(node: MarkupNode): string {
    if (node.kind === "text") return escapeText(node.text);
    switch (node.name) {
      case "br":
        return BR;
      case "b":
      case "strong":
        return this.wrap("**", this.inline(node.children));
      case "i":
      case "em":
        return this.wrap("*", this.inline(node.children));
      case "s":
      case "strike":
      case "del":
        return this.wrap("~~", this.inline(node.children));
      case "code":
      case "tt": {
        const text = plainText(node).replace(/\n/g, " ");
        if (text.trim() === "") return "";
        const fence = fenceFor(text, 1);
        const pad = text.startsWith("`") || text.endsWith("`") ? " " : "";
        return `${fence}${pad}${text}${pad}${fence}`;
      }
      case "a": {
        const content = this.inline(node.children);
        const href = (node.attrs.get("href") ?? "").trim();
        if (href === "" || /^(?:javascript|vbscript):/i.test(href.replace(/[\s\0-\x1f]/g, ""))) return content;
        const label = content.trim() === "" ? escapeText(href) : content;
        return `[${label}](${href.replace(/ /g, "%20").replace(/\(/g, "%28").replace(/\)/g, "%29")})`;
      }
      case "en-media": {
        const hash = (node.attrs.get("hash") ?? "").toLowerCase();
        const media = this.ctx.media.get(hash);
        if (!media) {
          if (!this.missingWarned) this.ctx.warn("en-media refers to a missing resource");
          this.missingWarned = true;
          return "";
        }
        if (media.mime.startsWith("image/")) return `![](:/${hash})`;
        return `[${media.filename.replace(/[[\]]/g, "")}](:/${hash})`;
      }
      case "en-todo":
        return `${CHECK}${node.attrs.get("checked")?.toLowerCase() === "true" ? "[x] " : "[ ] "}`;
      case "img": {
        const src = (node.attrs.get("src") ?? "").trim();
        if (!/^https?:\/\//i.test(src)) return "";
        return `![${escapeText(node.attrs.get("alt") ?? "")}](${src.replace(/ /g, "%20")})`;
      }
      default:
        return this.inline(node.children);
    }
  }

  /** Line-break marks to Markdown, with the run's outer white space and breaks trimmed. */
  private assemble(run: string): string {
    if (!run.includes(BR)) return run.trim();
    const parts = run.split(BR);
    const last = parts.length - 1;
    const joined = parts
      .map((p, i) => {
        const [start, end] = trimRun(p, (c) => c === " ");
        return p.slice(i > 0 ? start : 0, i < last ? end : p.length);
      })
      .join(BR);
    const [start, end] = trimRun(joined, isSpaceOrBreak);
    return joined.slice(start, end).replace(/\uE000{2,}/g, "\n\n").replace(/\uE000/g, "  \n");
  }

  private paragraph(run: MarkupNode[], inListItem: boolean): string {
    const text = this.assemble(this.inline(run));
    if (text === "") return "";
    if (text.startsWith(CHECK)) return ((inListItem ? "" : "- ") + text.slice(1)).replace(MARKS, "").trimEnd();
    const escaped = text.includes("\n") ? lines(text).map(escapeLineStart).join("\n") : escapeLineStart(text);
    return (text.includes(CHECK) ? escaped.replace(MARKS, "") : escaped).trimEnd();
  }
}

/** Text of an element for code: breaks and the ends of div, p and li give line breaks. */
function plainText(root: MarkupElement): string {
  let out = "";
  const walk = (node: MarkupNode) => {
    if (node.kind === "text") {
      out += node.text;
      return;
    }
    if (node.name === "br") out += "\n";
    for (const child of node.children) walk(child);
    if (node.name === "div" || node.name === "p" || node.name === "li") out += "\n";
  };
  for (const child of root.children) walk(child);
  return out;
}
