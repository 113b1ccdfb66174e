// The note's headings, read from the Markdown parse the editor keeps anyway:
// headings in code blocks are code, and a line underlined with = or - is a
// heading too.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { Tree } from "@lezer/common";
import { stripInlineMarkdown } from "../notelist/text";

export interface OutlineEntry {
  /** 1 to 6. */
  level: number;
  text: string;
  /** Where the heading starts in the document. */
  from: number;
}

export interface OutlineReport {
  entries: OutlineEntry[];
  /** The entry the caret is under, -1 above the first. */
  current: number;
}

const HEADING = /^(?:ATXHeading|SetextHeading)([1-6])$/;
const ATX_MARKS = /^\s{0,3}#{1,6}(?:\s+|$)|\s+#+\s*$/g;
/** The parse of a long note is finished in slices this long, between which the page draws and takes keys. */
const SLICE_MS = 8;
const MAX_SLICES = 600;

/** The parse of the whole document, finished first where the editor has not got that far yet. */
export async function wholeTree(state: EditorState): Promise<Tree> {
  for (let slice = 0; slice < MAX_SLICES; slice++) {
    const tree = ensureSyntaxTree(state, state.doc.length, SLICE_MS);
    if (tree) return tree;
    await new Promise((done) => setTimeout(done, 0));
  }
  return syntaxTree(state);
}

export function outlineOf(state: EditorState, tree: Tree = syntaxTree(state)): OutlineEntry[] {
  const entries: OutlineEntry[] = [];
  tree.iterate({
    enter: (node) => {
      const heading = HEADING.exec(node.name);
      if (!heading) return undefined;
      const source = state.doc.sliceString(node.from, node.to);
      const raw = node.name.startsWith("ATX") ? source.replace(ATX_MARKS, "") : source.split("\n").slice(0, -1).join(" ");
      const text = stripInlineMarkdown(raw).replace(/\s+/g, " ").trim();
      if (text !== "") entries.push({ level: Number(heading[1]), text, from: node.from });
      return false;
    },
  });
  return entries;
}

/** The last heading that starts at or before a place of the document; -1 when none does. */
export function currentEntry(entries: readonly OutlineEntry[], pos: number): number {
  let low = 0;
  let high = entries.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (entries[mid]!.from <= pos) low = mid + 1;
    else high = mid;
  }
  return low - 1;
}
