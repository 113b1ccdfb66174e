// Typewriter scrolling: while writing, the caret's line stays at 40 % of the
// pane's height, so the eye stays in one place and the text moves instead.
// Moving the text under the reader is motion, so it is off when the system
// asks for less of it; a click never scrolls either.
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

export const TYPEWRITER_AT = 0.4;

const KEYED = ["input", "delete", "move", "undo", "redo"];

let reducedMotion: MediaQueryList | null = null;
const motionReduced = () => {
  if (typeof matchMedia !== "function") return false;
  reducedMotion ??= matchMedia("(prefers-reduced-motion: reduce)");
  return reducedMotion.matches;
};

/** The element that scrolls the editor: the pane's, when the editor grows with its text. */
function scroller(view: EditorView): HTMLElement {
  for (let element = view.dom.parentElement; element; element = element.parentElement) {
    const { overflowY } = getComputedStyle(element);
    if ((overflowY === "auto" || overflowY === "scroll") && element.scrollHeight > element.clientHeight) return element;
  }
  return view.scrollDOM;
}

export function typewriter(view: () => EditorView | null): Extension {
  return EditorState.transactionExtender.of((tr) => {
    if (!tr.selection && !tr.docChanged) return null;
    if (!KEYED.some((event) => tr.isUserEvent(event)) || motionReduced()) return null;
    const editor = view();
    if (!editor) return null;
    const head = tr.newSelection.main.head;
    const yMargin = Math.round(scroller(editor).clientHeight * TYPEWRITER_AT);
    return { effects: EditorView.scrollIntoView(head, { y: "start", yMargin }) };
  });
}
