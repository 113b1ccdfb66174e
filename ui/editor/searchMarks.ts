// The list's search words marked in the open note. The marks over the visible
// lines are drawn again only once the typing pauses (until then they move
// with the text); the matches of the whole note, which the count and the
// next/previous keys need, are found in slices between frames.
import { type Extension, RangeSetBuilder, StateEffect, type Text } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { MatchRange, TermMatcher } from "../../core/store/search";

export interface MatchReport {
  /** Matches in the whole note. */
  count: number;
  /** The one last moved to (0-based), or -1. */
  current: number;
}

export const setSearchMatcher = StateEffect.define<TermMatcher | null>();

/** How long the typing must pause before the marks and the count are worked out again. */
export const SEARCH_IDLE_MS = 150;
/** About how much text one slice of the whole-note pass looks at. */
const CHARS_PER_SLICE = 50_000;

const markDecoration = Decoration.mark({ class: "cm-search-match" });
const currentDecoration = Decoration.mark({ class: "cm-search-match cm-search-current" });

/** Every match of a part of a document, line by line (words never span a line). */
export function matchesIn(doc: Text, find: TermMatcher, from: number, to: number): MatchRange[] {
  const out: MatchRange[] = [];
  let line = doc.lineAt(from);
  for (;;) {
    out.push(...find(line.text, line.from));
    if (line.to >= to || line.number === doc.lines) break;
    line = doc.line(line.number + 1);
  }
  return out;
}

/** The match to move to from a position: the first one after it, or before it going back; wraps round. */
export function stepMatch(matches: readonly MatchRange[], head: number, back: boolean, currentFrom: number | null): number {
  if (matches.length === 0) return -1;
  if (back) {
    const limit = currentFrom ?? head;
    for (let i = matches.length - 1; i >= 0; i--) if (matches[i]!.from < limit) return i;
    return matches.length - 1;
  }
  const limit = currentFrom ?? head - 1;
  for (let i = 0; i < matches.length; i++) if (matches[i]!.from > limit) return i;
  return 0;
}

class SearchMarks {
  decorations: DecorationSet = Decoration.none;
  matcher: TermMatcher | null = null;
  private all: MatchRange[] | null = null;
  private current: MatchRange | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The marks wait for the typing to pause; scrolling meanwhile does not draw them sooner. */
  private typing = false;
  private pass = 0;

  constructor(
    private readonly view: EditorView,
    private readonly report: (report: MatchReport) => void,
    initial: TermMatcher | null,
  ) {
    // A new document (another version taken over) keeps the terms.
    this.matcher = initial;
    if (initial) this.schedule(0);
  }

  update(update: ViewUpdate): void {
    let changedTerms = false;
    for (const tr of update.transactions) {
      for (const effect of tr.effects) {
        if (effect.is(setSearchMatcher)) {
          this.matcher = effect.value;
          changedTerms = true;
        }
      }
    }
    if (changedTerms) {
      this.current = null;
      this.all = null;
      this.typing = false;
      this.schedule(0);
      return;
    }
    if (update.docChanged) {
      this.decorations = this.decorations.map(update.changes);
      if (this.current) {
        const from = update.changes.mapPos(this.current.from, 1);
        const to = update.changes.mapPos(this.current.to, -1);
        this.current = to > from ? { from, to } : null;
      }
      this.all = null;
      this.typing = true;
      this.schedule(SEARCH_IDLE_MS);
    } else if (update.viewportChanged && this.matcher && !this.typing) {
      this.schedule(0);
    }
  }

  private schedule(delay: number): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.pass++;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.typing = false;
      this.refresh();
    }, delay);
  }

  /** Marks over the visible lines now, then the whole note's matches slice by slice. */
  private refresh(): void {
    const find = this.matcher;
    const { state } = this.view;
    if (!find) {
      this.decorations = Decoration.none;
      this.all = null;
      this.view.dispatch({});
      this.report({ count: 0, current: -1 });
      return;
    }
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of this.view.visibleRanges) {
      for (const match of matchesIn(state.doc, find, from, to)) {
        const isCurrent = this.current !== null && match.from === this.current.from && match.to === this.current.to;
        builder.add(match.from, match.to, isCurrent ? currentDecoration : markDecoration);
      }
    }
    this.decorations = builder.finish();
    this.view.dispatch({});
    if (this.all === null) this.countAll(this.pass);
    else this.publish();
  }

  private countAll(pass: number): void {
    const doc = this.view.state.doc;
    const find = this.matcher!;
    const found: MatchRange[] = [];
    let next = 1;
    const slice = () => {
      // Typing or new terms since: that pass starts over with them.
      if (pass !== this.pass || this.view.state.doc !== doc) return;
      const from = doc.line(next).from;
      const last = doc.lineAt(Math.min(doc.length, from + CHARS_PER_SLICE)).number;
      found.push(...matchesIn(doc, find, from, doc.line(last).to));
      next = last + 1;
      if (next <= doc.lines) {
        setTimeout(slice, 0);
        return;
      }
      this.all = found;
      this.publish();
    };
    slice();
  }

  private publish(): void {
    const all = this.all ?? [];
    const index = this.current ? all.findIndex((m) => m.from === this.current!.from && m.to === this.current!.to) : -1;
    if (index < 0) this.current = null;
    this.report({ count: all.length, current: index });
  }

  /** Selects the next or previous match and brings it into view; false when there is none yet. */
  step(back: boolean): boolean {
    const all = this.all;
    if (!all || all.length === 0) return false;
    const index = stepMatch(all, this.view.state.selection.main.head, back, this.current?.from ?? null);
    const match = all[index]!;
    this.current = match;
    this.view.dispatch({
      selection: { anchor: match.from, head: match.to },
      effects: EditorView.scrollIntoView(match.from, { y: "center" }),
    });
    this.refresh();
    return true;
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.pass++;
  }
}

export interface SearchMarksControl {
  extension: Extension;
  /** Next or previous match in the view given. */
  step(view: EditorView, back: boolean): boolean;
}

// One style module for every editor: each new module rewrites the page's
// style sheet when an editor is made, which restyles the whole page, and the
// sheet would keep a copy for every note ever opened.
const theme = EditorView.baseTheme({
  ".cm-search-match": { backgroundColor: "var(--highlight)", borderRadius: "2px" },
  ".cm-search-current": { outline: "2px solid var(--accent)" },
});

export function searchMarks(report: (report: MatchReport) => void, matcher: () => TermMatcher | null): SearchMarksControl {
  const plugin = ViewPlugin.define((view) => new SearchMarks(view, report, matcher()), { decorations: (p) => p.decorations });
  return {
    extension: [plugin, theme],
    step: (view, back) => view.plugin(plugin)?.step(back) ?? false,
  };
}
