// What a row shows of a note: a title, a preview line and a search snippet,
// all plain text made from the stored Markdown. Stored previews are cut at
// 200 characters, so every rule here copes with a reference or a link cut off
// in the middle.
import { MATCH_END, MATCH_START } from "../../core/store/search";

export const ELLIPSIS = "…";
const TITLE_CHARS = 80;

// Letters, digits and the underscore of any script: what "a word character" is for emphasis.
const WORD = "[\\p{L}\\p{N}_]";

const ATTACHMENT_REF = /!?\[[^\]\n]*\]\(:\/[0-9A-Fa-f-]*\)?/g;
const TRAILING_IMAGE_OPENER = /!\[[^\]]*$/;
const TRAILING_CUT_IMAGE = /!\[[^\]\n]*\]\([^)]*$/;

/** Removes links and images that point at attachments, also ones cut off at the end. */
export function stripAttachmentRefs(text: string): string {
  return text.replace(ATTACHMENT_REF, "").replace(TRAILING_IMAGE_OPENER, "").replace(TRAILING_CUT_IMAGE, "");
}

const CUT_REF_AT_END = /!?\[[^\]\n]*\]\(:\/[0-9a-f-]*$/;
const IMAGE = /!\[([^\]\n]*)\]\(([^)\n]*)\)/g;
const LINK = /\[([^\]\n]*)\]\(([^)\n]*)\)/g;
const CUT_LINK_AT_END = /!?\[([^\]\n]*)\]\(([^)\n]*)$/;
const LINE_START = /^[ \t]*(?:#{1,6}[ \t]+|>+[ \t]?|(?:[-*+]|\d+[.)])[ \t]+)?(?:\[[ xX]\][ \t]*)?/gm;
const LOOSE_CHECKBOX = /(^|\s)(?:(?:[-*+]|\d+[.)])[ \t]+)?\[[ xX]\](?=\s|$)/g;
const FENCE_LINE = /^(?:```|~~~)[ \t]*[^\s`~]*[ \t]*$/gm;
const BREAK_LINE = /^(?:-{3,}|\*{3,}|_{3,})[ \t]*$/gm;
const MARKS = /\*\*|__|~~|`/g;
const STAR_EMPHASIS = new RegExp(`(?<!${WORD}|\\*)\\*(?=\\S)([^*\\n]+?)\\*(?!${WORD})`, "gu");
const UNDERSCORE_EMPHASIS = new RegExp(`(?<!${WORD})_(?=\\S)([^_\\n]+?)_(?!${WORD})`, "gu");

/** Markdown turned into the text a reader sees, line breaks kept. */
export function stripInlineMarkdown(text: string): string {
  return text
    .replace(CUT_REF_AT_END, ELLIPSIS)
    .replace(IMAGE, (_, alt: string) => (alt.trim() === "" ? "🖼" : alt))
    .replace(LINK, "$1")
    .replace(CUT_LINK_AT_END, (_, label: string, target: string) => (target.endsWith(ELLIPSIS) ? label + ELLIPSIS : label))
    .replace(LINE_START, "")
    .replace(LOOSE_CHECKBOX, "$1")
    .replace(FENCE_LINE, "")
    .replace(BREAK_LINE, "")
    .replace(MARKS, "")
    .replace(STAR_EMPHASIS, "$1")
    .replace(UNDERSCORE_EMPHASIS, "$1");
}

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

/** The first `count` characters, never splitting a character in two. */
function firstChars(text: string, count: number): string | null {
  const chars = Array.from(text);
  return chars.length > count ? chars.slice(0, count).join("") : null;
}

/** The first line of the body that reads as text, at most 80 characters. */
export function firstLineTitle(body: string): string {
  for (const line of body.split("\n")) {
    const text = collapse(stripInlineMarkdown(line));
    if (text === "") continue;
    const cut = firstChars(text, TITLE_CHARS);
    return cut === null ? text : cut + ELLIPSIS;
  }
  return "";
}

export function displayTitle(title: string, body: string): string {
  const trimmed = title.trim();
  return trimmed !== "" ? trimmed : firstLineTitle(body);
}

const withoutEllipsis = (text: string) => (text.endsWith(ELLIPSIS) ? text.slice(0, -ELLIPSIS.length) : text);
const normalised = (text: string) => withoutEllipsis(text).trim().toLowerCase();

function lineRepeatsTitle(line: string, title: string): boolean {
  const own = normalised(firstLineTitle(line));
  const wanted = normalised(title);
  return own === wanted || (title.endsWith(ELLIPSIS) && own.startsWith(wanted));
}

/** The body after its first line when that line is the title already shown, as one line of text. */
export function previewText(title: string, body: string): string {
  const shown = displayTitle(title, body);
  const lines = body.split("\n");
  const first = lines.findIndex((line) => stripInlineMarkdown(line).trim() !== "");
  const rest = first >= 0 && shown !== "" && lineRepeatsTitle(lines[first]!, shown) ? lines.slice(first + 1) : lines;
  return collapse(stripInlineMarkdown(rest.join("\n")));
}

export interface SnippetPart {
  text: string;
  /** A stretch the search matched. */
  marked: boolean;
}

/** The snippet as plain text, without the title it would only repeat; markers kept. */
export function snippetText(snippet: string, shownTitle: string): string {
  const text = collapse(stripInlineMarkdown(stripAttachmentRefs(snippet)));
  const title = withoutEllipsis(shownTitle).trim();
  if (title === "") return text;
  const rest = afterPrefix(text, title);
  return rest === null || plain(rest).trim() === "" ? text : trimMarked(rest);
}

const plain = (text: string) => text.replaceAll(MATCH_START, "").replaceAll(MATCH_END, "");

/**
 * The text after `prefix` when it starts with it, ignoring case and the
 * markers; a marked stretch that the cut runs through stays marked.
 */
function afterPrefix(text: string, prefix: string): string | null {
  let k = 0;
  let open = false;
  for (let i = 0; i < text.length; i++) {
    const unit = text[i]!;
    if (unit === MATCH_START || unit === MATCH_END) {
      open = unit === MATCH_START;
      continue;
    }
    if (k === prefix.length) return (open ? MATCH_START : "") + text.slice(i);
    if (unit.toLowerCase() !== prefix[k]!.toLowerCase()) return null;
    k++;
  }
  return k === prefix.length ? "" : null;
}

/** Trims white space at both ends, looking through the markers. */
function trimMarked(text: string): string {
  return text.replace(/^((?:[\u0001\u0002])*)\s+/u, "$1").replace(/\s+((?:[\u0001\u0002])*)$/u, "$1");
}

/** The snippet cut into plain and matched stretches; the markers themselves never show. */
export function snippetParts(snippet: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let marked = false;
  let current = "";
  const push = () => {
    if (current !== "") parts.push({ text: current, marked });
    current = "";
  };
  for (const unit of snippet) {
    if (unit === MATCH_START || unit === MATCH_END) {
      push();
      marked = unit === MATCH_START;
    } else current += unit;
  }
  push();
  return parts;
}

/** What a row of a notes view or a search hit shows. */
export interface RowText {
  title: string;
  /** The preview, or the snippet with its markers; empty when there is nothing more. */
  second: string;
}

export function noteRowText(title: string, preview: string, snippet?: string): RowText {
  const body = stripAttachmentRefs(preview);
  const shown = displayTitle(title, body);
  return { title: shown, second: snippet === undefined ? previewText(title, body) : snippetText(snippet, shown) };
}
