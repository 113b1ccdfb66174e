// The text editor of a note's body. The pane sees only this small surface:
// documents go in and out whole, commands come from the formatting bar, and
// the history is the editor's own.
import { history, isolateHistory, redo as redoCommand, undo as undoCommand } from "@codemirror/commands";
import { Annotation, Compartment, EditorSelection, EditorState, type Text, Transaction } from "@codemirror/state";
import { EditorView, placeholder as placeholderExtension } from "@codemirror/view";
import type { TermMatcher } from "../../core/store/search";
import { type FormatKind, formatSpec } from "./formatting";
import { insertBlockEdit } from "./insertBlock";
import { type OutlineEntry, type OutlineReport, currentEntry, outlineOf, wholeTree } from "./outline";
import { type MatchReport, type SearchMarksControl, searchMarks, setSearchMatcher } from "./searchMarks";
import { IdleTask } from "./idle";
import { editorSetup } from "./setup";
import { type TextCounts, countDoc, countText, sameCounts } from "./textCounts";
import { typewriter } from "./typewriter";

/** How long the typing must pause before the counts are worked out again. */
const COUNT_IDLE_MS = 300;
/** The same for the outline beside the note, which follows the caret too. */
const OUTLINE_IDLE_MS = 300;
/** How long the first counts wait at most for the frame that shows the text (a hidden window draws none). */
const FIRST_COUNT_FALLBACK_MS = 50;

/** Marks the change that puts another note's text in: no edit of the user's. */
const showingText = Annotation.define<boolean>();

export interface EditorCounts {
  note: TextCounts;
  /** Null without a selection. */
  selection: TextCounts | null;
}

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
  /** The words and characters, once the typing pauses. */
  onCounts?: (counts: EditorCounts) => void;
  /** The matches of the search terms, once worked out. */
  onMatches?: (report: MatchReport) => void;
}

export class MarkdownEditor {
  private readonly view: EditorView;
  private readonly editable = new Compartment();
  private readonly scrolling = new Compartment();
  private readonly undoHistory = new Compartment();
  private readonly options: MarkdownEditorOptions;
  /** Whether the editor had the focus since its document was last set. */
  private focusedSinceSet = false;
  private matcher: TermMatcher | null = null;
  private readonly marks: SearchMarksControl;
  private typewriterOn = false;
  private readonly countTask = new IdleTask(() => this.reportCounts());
  /** The counts last told, so that the same ones are not told again. */
  private countsTold: EditorCounts | null = null;
  private firstFrame: number | null = null;
  private outlineReport: ((report: OutlineReport) => void) | null = null;
  private readonly outlineTask = new IdleTask(() => void this.reportOutline());
  /** The headings of the document they were read from; the caret moving alone reads them again from here. */
  private outlineFor: { doc: Text; entries: OutlineEntry[] } | null = null;
  private outlineTold: OutlineReport | null = null;

  constructor(options: MarkdownEditorOptions) {
    this.options = options;
    this.marks = searchMarks((report) => this.options.onMatches?.(report), () => this.matcher);
    this.view = new EditorView({ parent: options.parent, state: this.makeState(options.doc, options.editable) });
    this.countAfterFrame();
  }

  /** The first counts of a text change nothing in the frame that shows it, so they wait for it; soon in any case, should no frame come. */
  private countAfterFrame(): void {
    this.countLater(FIRST_COUNT_FALLBACK_MS);
    if (this.firstFrame !== null) cancelAnimationFrame(this.firstFrame);
    this.firstFrame = requestAnimationFrame(() => {
      this.firstFrame = null;
      if (this.countTask.pending) this.countLater(0);
    });
  }

  private makeState(doc: string, editable: boolean): EditorState {
    return EditorState.create({
      doc,
      extensions: [
        editorSetup(),
        this.undoHistory.of(history()),
        placeholderExtension(this.options.placeholder),
        EditorView.contentAttributes.of(this.options.label ? { "aria-label": this.options.label } : {}),
        this.editable.of(editableExtensions(editable)),
        this.marks.extension,
        this.scrolling.of(this.typewriterOn ? typewriter(() => this.view ?? null) : []),
        EditorView.updateListener.of((update) => {
          if (update.focusChanged) {
            if (update.view.hasFocus) this.focusedSinceSet = true;
            else this.options.onBlur?.();
          }
          if (update.docChanged && !update.transactions.some((tr) => tr.annotation(showingText))) this.options.onChange?.();
          if (update.docChanged || update.selectionSet || update.focusChanged) this.countLater(COUNT_IDLE_MS);
          if (update.docChanged || update.selectionSet) this.outlineLater(OUTLINE_IDLE_MS);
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
    this.countLater(0);
    this.outlineLater(0);
  }

  /**
   * Another note's text in this editor, with a fresh history and the caret at
   * its start; its counts, marks and headings are told anew. The editor keeps
   * what it measured of the lines before (their height, the width of a
   * letter), which a new state would measure again, forcing a layout of the
   * whole text once more.
   */
  showText(doc: string): void {
    this.countsTold = null;
    this.outlineTold = null;
    // Kept through the switch, the focus is the new text's as much as a focus given after it.
    this.focusedSinceSet = this.view.hasFocus;
    this.view.dispatch({
      changes: { from: 0, to: this.view.state.doc.length, insert: doc },
      selection: { anchor: 0 },
      // Setting the terms again has the marks counted and told for this text.
      effects: [this.undoHistory.reconfigure([]), setSearchMatcher.of(this.matcher)],
      annotations: [showingText.of(true), Transaction.addToHistory.of(false)],
    });
    this.view.dispatch({ effects: this.undoHistory.reconfigure(history()) });
    this.countAfterFrame();
    this.outlineLater(0);
  }

  private countLater(delay: number): void {
    if (this.options.onCounts) this.countTask.schedule(delay);
  }

  private reportCounts(): void {
    const { state } = this.view;
    const { main } = state.selection;
    // A match selected from the search box is no selection of the user's.
    const selected = !main.empty && this.view.hasFocus;
    const counts = { note: countDoc(state.doc), selection: selected ? countText(state.sliceDoc(main.from, main.to)) : null };
    const told = this.countsTold;
    if (told && sameCounts(told.note, counts.note) && sameCounts(told.selection, counts.selection)) return;
    this.countsTold = counts;
    this.options.onCounts?.(counts);
  }

  /** Marks the words a search finds; null takes the marks away. */
  setSearch(matcher: TermMatcher | null): void {
    this.matcher = matcher;
    this.view.dispatch({ effects: setSearchMatcher.of(matcher) });
  }

  /** Selects the next or previous match and shows it; false when there is none. */
  stepMatch(back: boolean): boolean {
    return this.marks.step(this.view, back);
  }

  setTypewriter(on: boolean): void {
    if (on === this.typewriterOn) return;
    this.typewriterOn = on;
    this.view.dispatch({ effects: this.scrolling.reconfigure(on ? typewriter(() => this.view) : []) });
    // Focus mode changes the editor's width with the columns around it; WebKitGTK can
    // leave the selection drawn where the text was until something else measures.
    requestAnimationFrame(() => this.view.requestMeasure());
  }

  /** The headings of the whole note. */
  async outline(): Promise<OutlineEntry[]> {
    const tree = await wholeTree(this.view.state);
    return outlineOf(this.view.state, tree);
  }

  /**
   * Reports the headings and the one the caret is under now and whenever the
   * typing or the caret pauses; null stops the reports.
   */
  watchOutline(report: ((report: OutlineReport) => void) | null): void {
    this.outlineReport = report;
    this.outlineTold = null;
    if (report) this.outlineLater(0);
    else this.outlineTask.cancel();
  }

  private outlineLater(delay: number): void {
    if (this.outlineReport) this.outlineTask.schedule(delay);
  }

  private async reportOutline(): Promise<void> {
    const state = this.view.state;
    let entries = this.outlineFor?.doc === state.doc ? this.outlineFor.entries : null;
    if (entries === null) {
      const tree = await wholeTree(state);
      // A change while the parse was finished has asked for a report of its own.
      if (this.view.state.doc !== state.doc) return;
      entries = outlineOf(state, tree);
      this.outlineFor = { doc: state.doc, entries };
    }
    const report = { entries, current: currentEntry(entries, this.view.state.selection.main.head) };
    const told = this.outlineTold;
    if (told && told.current === report.current && sameEntries(told.entries, entries)) return;
    this.outlineTold = report;
    this.outlineReport?.(report);
  }

  /** Puts the caret at a place, shows it at the top of the pane and gives the editor the focus. */
  jumpTo(pos: number): void {
    const at = Math.min(pos, this.view.state.doc.length);
    this.view.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: "start", yMargin: 48 }) });
    this.view.focus();
  }

  /** Where in the document a place on the screen is, for the preview to follow. */
  lineOf(pos: number): number {
    return this.view.state.doc.lineAt(Math.min(pos, this.view.state.doc.length)).number - 1;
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
    this.countTask.cancel();
    if (this.firstFrame !== null) cancelAnimationFrame(this.firstFrame);
    this.watchOutline(null);
    this.view.destroy();
  }
}

function sameEntries(a: readonly OutlineEntry[], b: readonly OutlineEntry[]): boolean {
  return a === b || (a.length === b.length && a.every((entry, i) => entry.level === b[i]!.level && entry.text === b[i]!.text && entry.from === b[i]!.from));
}

function editableExtensions(on: boolean) {
  return [EditorView.editable.of(on), EditorState.readOnly.of(!on)];
}
