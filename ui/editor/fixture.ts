// A compact way to write a document with its selection in tests: "a{b}c"
// selects "b" (the anchor at "{", the head at "}"), "a|b" puts the caret
// between. Braces rather than square brackets, which are Markdown's own.
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";

export function parseFixture(fixture: string): { doc: string; anchor: number; head: number } {
  const caret = fixture.indexOf("|");
  if (caret >= 0) return { doc: fixture.slice(0, caret) + fixture.slice(caret + 1), anchor: caret, head: caret };
  const open = fixture.indexOf("{");
  const close = fixture.indexOf("}");
  if (open < 0 || close < open) throw new Error(`fixture has no selection: ${JSON.stringify(fixture)}`);
  const doc = fixture.slice(0, open) + fixture.slice(open + 1, close) + fixture.slice(close + 1);
  return { doc, anchor: open, head: close - 1 };
}

export function printFixture(doc: string, anchor: number, head: number): string {
  if (anchor === head) return doc.slice(0, anchor) + "|" + doc.slice(anchor);
  const from = Math.min(anchor, head);
  const to = Math.max(anchor, head);
  return doc.slice(0, from) + "{" + doc.slice(from, to) + "}" + doc.slice(to);
}

export function stateFromFixture(fixture: string, extensions: Extension = []): EditorState {
  const { doc, anchor, head } = parseFixture(fixture);
  return EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions });
}

export function stateToFixture(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  return printFixture(state.doc.toString(), anchor, head);
}
