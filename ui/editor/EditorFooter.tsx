// The line under the note: its words and characters (or the selection's),
// and while the list's search holds words, how many of them the note has,
// with buttons to go through them.
import { msg, shellMsg, useLanguage } from "../i18n";
import { IconButton } from "../kit";
import type { EditorCounts } from "./MarkdownEditor";
import type { MatchReport } from "./searchMarks";
import { noteCountsText, selectionCountsText } from "./textCounts";

export type PreviewMatches = MatchReport;

export interface EditorFooterProps {
  counts: EditorCounts | null;
  searching: boolean;
  matches: MatchReport;
  onStep: (back: boolean) => void;
}

const CURRENT_STYLE = "outline: 2px solid var(--accent); border-radius: 2px;";

/**
 * Moves to the next or previous mark of the rendered note and brings it into
 * view; answers where it now stands.
 */
export function previewMarks(region: HTMLElement, back: boolean, found: PreviewMatches | null): PreviewMatches | null {
  const marks = Array.from(region.querySelector("iframe")?.contentDocument?.querySelectorAll("mark") ?? []);
  if (marks.length === 0) return { count: 0, current: -1 };
  const from = found && found.count === marks.length ? found.current : -1;
  const current = from < 0 ? (back ? marks.length - 1 : 0) : (from + (back ? marks.length - 1 : 1)) % marks.length;
  marks.forEach((mark, i) => (i === current ? mark.setAttribute("style", CURRENT_STYLE) : mark.removeAttribute("style")));
  const mark = marks[current]!;
  const frame = region.querySelector("iframe")!;
  const scroller = region.closest(".ed-scroll");
  if (scroller) {
    const box = scroller.getBoundingClientRect();
    const top = frame.getBoundingClientRect().top + mark.getBoundingClientRect().top - box.top;
    scroller.scrollTop += top - box.height / 2;
  }
  return { count: marks.length, current };
}

export function EditorFooter({ counts, searching, matches, onStep }: EditorFooterProps) {
  useLanguage();
  const countText = counts ? (counts.selection ? selectionCountsText(counts.selection) : noteCountsText(counts.note)) : "";
  const matchText = !searching
    ? ""
    : matches.count === 0
      ? shellMsg("ed.noMatches")
      : matches.current >= 0
        ? msg("count.matchOf", { count: matches.count, n: matches.count, current: matches.current + 1 })
        : msg("count.matches", { count: matches.count, n: matches.count });
  return (
    <div class="ed-footer">
      <span class="ed-counts">{countText}</span>
      {searching && (
        <span class="ed-matches">
          <span role="status">{matchText}</span>
          <IconButton icon="chevronUp" label={shellMsg("ed.prevMatch")} shortcut="Shift+F3" size={24} iconSize={16} disabled={matches.count === 0} keepFocus onClick={() => onStep(true)} />
          <IconButton icon="chevronDown" label={shellMsg("ed.nextMatch")} shortcut="F3" size={24} iconSize={16} disabled={matches.count === 0} keepFocus onClick={() => onStep(false)} />
        </span>
      )}
    </div>
  );
}
