// The text editor of a note's body. The pane sees only this small surface:
// documents go in and out whole, commands come from the formatting bar, and
// the history is the editor's own.
import { isolateHistory, redo as redoCommand, undo as undoCommand } from "@codemirror/commands";
import { Compartment, EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, placeholder as placeholderExtension } from "@codemirror/view";
import { type FormatKind, formatSpec } from "./formatting";
import { insertBlockEdit } from "./insertBlock";
import { editorSetup } from "./setup";

export interface MarkdownEditorOptions {
  parent: HTMLElement;
  doc: string;
  placeholder: string;
  /** The text area's accessible name. */
  label?: string;
  editable: boolean;
  /** The document changed by typing or a command (not by setDoc). */
  onChange?: () => void;
  /** The editor lost the focus. */
  onBlur?: () => void;
}

export class MarkdownEditor {
  private readonly view: EditorView;
  private readonly editable = new Compartment();
  private readonly options: MarkdownEditorOptions;
  /** Whether the editor had the focus since its document was last set. */
  private focusedSinceSet = false;

  constructor(options: MarkdownEditorOptions) {
    this.options = options;
    this.view = new EditorView({ parent: options.parent, state: this.makeState(options.doc, options.editable) });
  }

  private makeState(doc: string, editable: boolean): EditorState {
    return EditorState.create({
      doc,
      extensions: [
        editorSetup(),
        placeholderExtension(this.options.placeholder),
        EditorView.contentAttributes.of(this.options.label ? { "aria-label": this.options.label } : {}),
        this.editable.of(editableExtensions(editable)),
        EditorView.updateListener.of((update) => {
          if (update.focusChanged) {
            if (update.view.hasFocus) this.focusedSinceSet = true;
            else this.options.onBlur?.();
          }
          if (update.docChanged) this.options.onChange?.();
        }),
      ],
    });
  }

  getDoc(): string {
    return this.view.state.doc.toString();
  }

  /** Replaces the whole document with a fresh history. */
  setDoc(doc: string): void {
    const editable = this.view.state.facet(EditorView.editable);
    this.view.setState(this.makeState(doc, editable));
    this.focusedSinceSet = false;
  }

  setEditable(on: boolean): void {
    if (!on) {
      if (this.view.hasFocus) this.view.contentDOM.blur();
      const { main } = this.view.state.selection;
      if (!main.empty) this.view.dispatch({ selection: EditorSelection.cursor(main.head) });
    }
    this.view.dispatch({ effects: this.editable.reconfigure(editableExtensions(on)) });
  }

  /** Inserts a text as a block of its own at the caret, or at the end when the editor was not used yet. */
  insertBlock(text: string): void {
    const state = this.view.state;
    // An editor that kept the focus through setDoc has had it since, too.
    const used = this.focusedSinceSet || this.view.hasFocus;
    const point = used ? state.selection.main.head : state.doc.length;
    const edit = insertBlockEdit(state.doc.toString(), point, text);
    this.view.dispatch({
      changes: { from: edit.from, to: edit.to, insert: edit.insert },
      selection: EditorSelection.single(edit.anchor, edit.head),
      scrollIntoView: true,
      userEvent: "input",
      annotations: isolateHistory.of("full"),
    });
  }

  format(kind: FormatKind): void {
    if (!this.view.state.facet(EditorView.editable)) return;
    // A step of its own in the history, never merged with the typing around it.
    this.view.dispatch({ ...formatSpec(this.view.state, kind), annotations: isolateHistory.of("full") });
    this.view.focus();
  }

  undo(): boolean {
    return undoCommand(this.view);
  }

  redo(): boolean {
    return redoCommand(this.view);
  }

  hasFocus(): boolean {
    return this.view.hasFocus;
  }

  focus(): void {
    this.view.focus();
  }

  destroy(): void {
    this.view.destroy();
  }
}

function editableExtensions(on: boolean) {
  return [EditorView.editable.of(on), EditorState.readOnly.of(!on)];
}
