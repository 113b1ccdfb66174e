// Where a block (such as an attachment reference) goes and which line breaks
// keep it on lines of its own.
import type { TextEdit } from "./formatting";

/** Inserts text at a point of a document as its own block; the caret ends right after the text. */
export function insertBlockEdit(doc: string, point: number, text: string): TextEdit {
  const at = Math.max(0, Math.min(point, doc.length));
  const before = at > 0 && doc[at - 1] !== "\n" ? "\n" : "";
  const after = at < doc.length && doc[at] !== "\n" ? "\n" : "";
  const caret = at + before.length + text.length;
  return { from: at, to: at, insert: before + text + after, anchor: caret, head: caret };
}
