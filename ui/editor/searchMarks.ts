// The list's search words marked in the open note. The marks over the visible
// lines are drawn again only once the typing pauses (until then they move
// with the text); the matches of the whole note, which the count and the
// next/previous keys need, are found once in slices between frames and then
// kept up to date from the edits, only the lines an edit touched being
// searched again.
import { type ChangeSet, type Extension, RangeSet, RangeSetBuilder, RangeValue, StateEffect, type Text } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { MatchRange, TermMatcher } from "../../core/store/search";
import { IdleTask } from "./idle";

export interface MatchReport {
  /** Matches in the whole note. */
  count: number;
  /** The one last moved to (0-based), or -1. */
  current: number;
}

export const setSearchMatcher = StateEffect.define<TermMatcher | null>();

/** How long the typing must pause before the marks and the count are worked out again. */
export const SEARCH_IDLE_MS = 150;
/** About how much text one slice of the whole-note pass looks at: a few milliseconds of work. */
const CHARS_PER_SLICE = 20_000;

const markDecoration = Decoration.mark({ class: "cm-search-match" });
const currentDecoration = Decoration.mark({ class: "cm-search-match cm-search-current" });

class Match extends RangeValue {}
const MATCH = new Match();
export type MatchSet = RangeSet<RangeValue>;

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

export function matchSet(matches: readonly MatchRange[]): MatchSet {
  return RangeSet.of(
    matches.map((m) => MATCH.range(m.from, m.to)),
    false,
  );
}

/** The matches that overlap a part of the document, in order. */
export function matchList(set: MatchSet, from = 0, to = Number.MAX_SAFE_INTEGER): MatchRange[] {
  const out: MatchRange[] = [];
  set.between(from, to, (f, t) => {
    if (t > from && f < to) out.push({ from: f, to: t });
  });
  return out;
}

/**
 * The matches of a document after edits, from those of the document before
 * them: only the lines the edits touched are searched again.
 */
export function updateMatches(set: MatchSet, changes: ChangeSet, doc: Text, find: TermMatcher): MatchSet {
  const touched: { from: number; to: number }[] = [];
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    const from = doc.lineAt(fromB).from;
    const to = doc.lineAt(toB).to;
    const last = touched.at(-1);
    if (last && from <= last.to + 1) last.to = Math.max(last.to, to);
    else touched.push({ from, to });
  });
  let next = set.map(changes);
  for (const { from, to } of touched) {
    next = next.update({
      filterFrom: from,
      filterTo: to,
      filter: (f, t) => t < from || f > to,
      add: matchesIn(doc, find, from, to).map((m) => MATCH.range(m.from, m.to)),
    });
  }
  return next;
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
  /** The whole note's matches, as of `allDoc`; null until the first pass is done. */
  private all: MatchSet | null = null;
  private allDoc: Text | null = null;
  /** The edits since `allDoc`. */
  private pending: ChangeSet | null = null;
  /**
   * The whole-note pass under way: the document it reads and the edits made
   * since it began, which are applied to its result rather than starting it
   * over, so that it finishes while someone types.
   */
  private counting: { doc: Text; changes: ChangeSet | null } | null = null;
  private current: MatchRange | null = null;
  /** The current match as the drawn marks show it. */
  private drawnCurrent: string | null = null;
  private readonly task = new IdleTask(() => {
    this.typing = false;
    this.refresh();
  });
  /** The marks wait for the typing to pause; scrolling meanwhile does not draw them sooner. */
  private typing = false;
  /** Rises when the terms change: a pass of older terms stops. */
  private generation = 0;
  private reported: MatchReport | null = null;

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
      // Told again, even when the count comes out as before: the terms may come with another text.
      this.reported = null;
      this.forget();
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
      if (this.all) this.pending = this.pending ? this.pending.compose(update.changes) : update.changes;
      const counting = this.counting;
      if (counting) counting.changes = counting.changes ? counting.changes.compose(update.changes) : update.changes;
      this.typing = true;
      this.schedule(SEARCH_IDLE_MS);
    } else if (update.viewportChanged && this.matcher && !this.typing) {
      this.schedule(0);
    }
  }

  private forget(): void {
    this.all = null;
    this.allDoc = null;
    this.pending = null;
    this.counting = null;
    this.generation++;
  }

  private schedule(delay: number): void {
    this.task.schedule(delay);
  }

  /** The whole note's matches brought up to the document, when they were found once. */
  private allMatches(): MatchSet | null {
    const doc = this.view.state.doc;
    if (!this.all || !this.matcher) return null;
    if (this.allDoc !== doc) {
      if (!this.pending || this.pending.length !== this.allDoc!.length || this.pending.newLength !== doc.length) {
        // A document set whole: found again.
        this.forget();
        return null;
      }
      this.all = updateMatches(this.all, this.pending, doc, this.matcher);
      this.allDoc = doc;
      this.pending = null;
    }
    return this.all;
  }

  /** Marks over the visible lines now, then the whole note's matches slice by slice. */
  private refresh(): void {
    const find = this.matcher;
    const { state } = this.view;
    if (!find) {
      this.forget();
      this.setDecorations(Decoration.none);
      this.publish();
      return;
    }
    const all = this.allMatches();
    const builder = new RangeSetBuilder<Decoration>();
    let end = -1;
    for (const { from, to } of this.view.visibleRanges) {
      for (const match of all ? matchList(all, from, to) : matchesIn(state.doc, find, from, to)) {
        // Two visible ranges on one line find its matches twice.
        if (match.from < end) continue;
        end = match.to;
        const isCurrent = this.current !== null && match.from === this.current.from && match.to === this.current.to;
        builder.add(match.from, match.to, isCurrent ? currentDecoration : markDecoration);
      }
    }
    this.setDecorations(builder.finish());
    if (all !== null) this.publish();
    else if (this.counting === null) this.countAll();
  }

  /**
   * Redraws only when the marks differ from those mapped along with the typing.
   * The comparison sees where marks are, not which of them is the current one,
   * so a change of the current match redraws too.
   */
  private setDecorations(decorations: DecorationSet): void {
    const current = this.current ? `${this.current.from}:${this.current.to}` : null;
    const same = current === this.drawnCurrent && RangeSet.eq([this.decorations], [decorations]);
    this.decorations = decorations;
    this.drawnCurrent = current;
    if (!same) this.view.dispatch({});
  }

  private countAll(): void {
    const doc = this.view.state.doc;
    const find = this.matcher!;
    const generation = this.generation;
    const counting = { doc, changes: null as ChangeSet | null };
    this.counting = counting;
    const found: MatchRange[] = [];
    let next = 1;
    const slice = () => {
      // New terms since (or the editor gone): that pass is over.
      if (generation !== this.generation) return;
      const from = doc.line(next).from;
      const last = doc.lineAt(Math.min(doc.length, from + CHARS_PER_SLICE)).number;
      found.push(...matchesIn(doc, find, from, doc.line(last).to));
      next = last + 1;
      if (next <= doc.lines) {
        setTimeout(slice, 0);
        return;
      }
      this.all = matchSet(found);
      this.allDoc = doc;
      this.pending = counting.changes;
      this.counting = null;
      this.publish();
    };
    slice();
  }

  /** Tells the count, only when it or the current match changed. */
  private publish(): void {
    const all = this.matcher ? this.allMatches() : null;
    let index = -1;
    if (all && this.current) {
      const { from, to } = this.current;
      let i = 0;
      for (const cursor = all.iter(); cursor.value; cursor.next(), i++) {
        if (cursor.from > from) break;
        if (cursor.from === from && cursor.to === to) {
          index = i;
          break;
        }
      }
    }
    if (index < 0) this.current = null;
    const report = { count: all?.size ?? 0, current: index };
    if (this.reported && this.reported.count === report.count && this.reported.current === report.current) return;
    this.reported = report;
    this.report(report);
  }

  /** Selects the next or previous match and brings it into view; false when there is none yet. */
  step(back: boolean): boolean {
    const set = this.allMatches();
    if (!set || set.size === 0) return false;
    const all = matchList(set);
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
    this.task.cancel();
    this.generation++;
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
