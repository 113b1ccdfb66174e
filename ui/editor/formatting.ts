// The formatting bar's commands as plain functions over text, so that the
// exact Markdown they write can be checked without a window. Each works on the
// whole lines the selection touches and answers one text edit.
import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";

export type FormatKind =
  | "bold"
  | "italic"
  | "strike"
  | "heading"
  | "bullet"
  | "numbered"
  | "checklist"
  | "quote"
  | "code"
  | "link";

export interface FormatButton {
  kind: FormatKind;
  /** Catalogue key of the button's label. */
  label: `fmt.${FormatKind}`;
  /** Starts a new group in the bar. */
  groupStart?: boolean;
}

/** The formatting bar, in its order; each button's icon has the kind's name. */
export const FORMAT_BUTTONS: readonly FormatButton[] = [
  { kind: "bold", label: "fmt.bold" },
  { kind: "italic", label: "fmt.italic" },
  { kind: "strike", label: "fmt.strike" },
  { kind: "heading", label: "fmt.heading", groupStart: true },
  { kind: "bullet", label: "fmt.bullet" },
  { kind: "numbered", label: "fmt.numbered" },
  { kind: "checklist", label: "fmt.checklist" },
  { kind: "quote", label: "fmt.quote", groupStart: true },
  { kind: "code", label: "fmt.code" },
  { kind: "link", label: "fmt.link", groupStart: true },
];

/** Replace from..to with insert, then select anchor..head; all offsets into one text. */
export interface TextEdit {
  from: number;
  to: number;
  insert: string;
  anchor: number;
  head: number;
}

type InlineKind = "bold" | "italic" | "strike" | "code";
type BlockKind = "heading" | "bullet" | "numbered" | "checklist" | "quote";

const INLINE_MARKERS: Record<InlineKind, string> = { bold: "**", italic: "*", strike: "~~", code: "`" };

function isInline(kind: FormatKind): kind is InlineKind {
  return kind in INLINE_MARKERS;
}

/** Applies a formatting kind to the selection s..e (s <= e) of a text. */
export function formatText(text: string, s: number, e: number, kind: FormatKind): TextEdit {
  if (kind === "link") return formatLink(text, s, e);
  if (isInline(kind)) return formatInline(text, s, e, kind);
  return formatBlock(text, s, e, kind);
}

/** The edit of a formatting kind on the main selection, ready to dispatch. */
export function formatSpec(state: EditorState, kind: FormatKind): TransactionSpec {
  const { from, to } = state.selection.main;
  const doc = state.doc;
  const firstLine = doc.lineAt(from);
  let lastLine = doc.lineAt(to);
  // A block selection that ends just after a line break leaves the next line out.
  if (!isInline(kind) && kind !== "link" && to > from && to === lastLine.from && lastLine.number > firstLine.number) {
    lastLine = doc.line(lastLine.number - 1);
  }
  const base = firstLine.from;
  const text = doc.sliceString(base, lastLine.to);
  const edit = formatText(text, from - base, Math.min(to, lastLine.to) - base, kind);
  return {
    changes: { from: base + edit.from, to: base + edit.to, insert: edit.insert },
    selection: EditorSelection.single(base + edit.anchor, base + edit.head),
    scrollIntoView: true,
    userEvent: "input.format",
  };
}

// ---------------------------------------------------------------- inline

function runBefore(text: string, at: number, ch: string): number {
  let n = 0;
  while (at - n - 1 >= 0 && text[at - n - 1] === ch) n += 1;
  return n;
}

function runAfter(text: string, at: number, ch: string): number {
  let n = 0;
  while (at + n < text.length && text[at + n] === ch) n += 1;
  return n;
}

function formatInline(text: string, s: number, e: number, kind: InlineKind): TextEdit {
  const marker = INLINE_MARKERS[kind];
  const m = marker.length;
  const ch = marker[0]!;
  const selected = text.slice(s, e);

  const before = runBefore(text, s, ch);
  const after = runAfter(text, e, ch);
  const wrapped =
    kind === "italic" ? before % 2 === 1 && after % 2 === 1 : kind === "bold" ? before >= 2 && after >= 2 : before >= m && after >= m;
  if (wrapped) {
    return { from: s - m, to: e + m, insert: selected, anchor: s - m, head: e - m };
  }

  if (selected.length >= 2 * m + 1 && selected.startsWith(marker) && selected.endsWith(marker)) {
    const inner = selected.slice(m, selected.length - m);
    if (kind !== "italic" || !(inner.startsWith("*") || inner.endsWith("*"))) {
      return { from: s, to: e, insert: inner, anchor: s, head: s + inner.length };
    }
  }

  const core = selected.trim();
  if (core === "") {
    return { from: s, to: e, insert: marker + marker, anchor: s + m, head: s + m };
  }
  const lead = selected.length - selected.trimStart().length;
  const start = s + lead;
  return { from: start, to: start + core.length, insert: marker + core + marker, anchor: start + m, head: start + m + core.length };
}

// ---------------------------------------------------------------- link

const WHOLE_LINK = /^\[([^\]]*)\]\(([^)]*)\)$/;
const ADDRESS = /^(?:https?:\/\/|mailto:)\S*$/i;

function formatLink(text: string, s: number, e: number): TextEdit {
  const selected = text.slice(s, e);
  const link = WHOLE_LINK.exec(selected);
  if (link) {
    const label = link[1]!;
    return { from: s, to: e, insert: label, anchor: s, head: s + label.length };
  }
  if (s === e) {
    return { from: s, to: e, insert: "[](url)", anchor: s + 1, head: s + 1 };
  }
  const trimmed = selected.trim();
  if (ADDRESS.test(trimmed)) {
    return { from: s, to: e, insert: `[](${trimmed})`, anchor: s + 1, head: s + 1 };
  }
  const insert = `[${selected}](url)`;
  const url = s + selected.length + 3;
  return { from: s, to: e, insert, anchor: url, head: url + 3 };
}

// ---------------------------------------------------------------- blocks

type MarkerKind = "heading" | "quote" | "checklist" | "bullet" | "numbered";

interface ParsedLine {
  indent: string;
  marker: MarkerKind | null;
  level: number;
  rest: string;
}

const MARKERS: readonly [MarkerKind, RegExp][] = [
  ["heading", /^(#{1,6})\s+/],
  ["quote", /^>\s?/],
  ["checklist", /^[-*+]\s+\[[ xX]\]\s+/],
  ["bullet", /^[-*+]\s+/],
  ["numbered", /^\d+[.)]\s+/],
];

export function parseLine(line: string): ParsedLine {
  const indent = /^\s*/.exec(line)![0];
  const body = line.slice(indent.length);
  for (const [marker, pattern] of MARKERS) {
    const match = pattern.exec(body);
    if (match) {
      const level = marker === "heading" ? match[1]!.length : 0;
      return { indent, marker, level, rest: body.slice(match[0].length) };
    }
  }
  return { indent, marker: null, level: 0, rest: body };
}

const BLOCK_MARKERS: Record<Exclude<BlockKind, "heading" | "numbered">, string> = {
  bullet: "- ",
  checklist: "- [ ] ",
  quote: "> ",
};

function formatBlock(text: string, s: number, e: number, kind: BlockKind): TextEdit {
  const lines = text.split("\n");
  const parsed = lines.map(parseLine);
  const counts = parsed.map((line) => lines.length === 1 || line.rest.trim() !== "");
  const bare = (line: ParsedLine) => line.indent + line.rest;

  let rewritten: string[];
  if (kind === "heading") {
    const first = parsed.find((_, i) => counts[i]);
    const level = first?.marker === "heading" ? first.level : 0;
    const next = level === 0 ? 1 : level < 3 ? level + 1 : 0;
    const prefix = next === 0 ? "" : "#".repeat(next) + " ";
    rewritten = parsed.map((line, i) => (counts[i] ? line.indent + prefix + line.rest : bare(line)));
  } else if (parsed.every((line, i) => !counts[i] || line.marker === kind)) {
    rewritten = parsed.map(bare);
  } else {
    let number = 0;
    rewritten = parsed.map((line, i) => {
      if (!counts[i]) return bare(line);
      const marker = kind === "numbered" ? `${(number += 1)}. ` : BLOCK_MARKERS[kind];
      return line.indent + marker + line.rest;
    });
  }

  const insert = rewritten.join("\n");
  if (s !== e) return { from: 0, to: text.length, insert, anchor: 0, head: insert.length };

  // A caret keeps its distance from the end of its line.
  let lineStart = 0;
  let newLineStart = 0;
  let index = 0;
  while (index < lines.length - 1 && lineStart + lines[index]!.length < s) {
    lineStart += lines[index]!.length + 1;
    newLineStart += rewritten[index]!.length + 1;
    index += 1;
  }
  const fromEnd = lineStart + lines[index]!.length - s;
  const caret = Math.max(newLineStart, newLineStart + rewritten[index]!.length - fromEnd);
  return { from: 0, to: text.length, insert, anchor: caret, head: caret };
}
