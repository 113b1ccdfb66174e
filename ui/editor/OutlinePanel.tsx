// The note's headings in a column beside its text, on windows wide enough
// for one: one tab stop, the arrow keys between the headings, Enter or a
// click to go to one. The heading the caret is under is marked.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { shellMsg, useLanguage } from "../i18n";
import type { OutlineEntry, OutlineReport } from "./outline";

export interface OutlinePanelProps {
  /** Null until the headings were read once. */
  report: OutlineReport | null;
  onJump: (entry: OutlineEntry, entries: readonly OutlineEntry[]) => void;
}

const MOVES: Record<string, (at: number, count: number) => number> = {
  ArrowUp: (at) => Math.max(0, at - 1),
  ArrowDown: (at, count) => Math.min(count - 1, at + 1),
  Home: () => 0,
  End: (_, count) => count - 1,
};

export function OutlinePanel({ report, onJump }: OutlinePanelProps) {
  useLanguage();
  const headId = useId();
  const list = useRef<HTMLUListElement>(null);
  const entries = report?.entries ?? [];
  const current = report?.current ?? -1;
  // The tab stop: the heading last focused, else the caret's.
  const [stop, setStop] = useState<number | null>(null);
  const tabStop = stop !== null && stop < entries.length ? stop : Math.max(current, 0);

  // The caret's heading stays in sight while the focus is elsewhere.
  useEffect(() => {
    const element = list.current;
    if (!element || current < 0 || element.contains(document.activeElement)) return;
    const item = element.children[current]?.firstElementChild as HTMLElement | undefined;
    if (!item) return;
    const box = element.getBoundingClientRect();
    const row = item.getBoundingClientRect();
    if (row.top < box.top) element.scrollTop -= box.top - row.top;
    else if (row.bottom > box.bottom) element.scrollTop += row.bottom - box.bottom;
  }, [current, entries]);

  const onKeyDown = (event: KeyboardEvent) => {
    const move = MOVES[event.key];
    if (!move || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey || entries.length === 0) return;
    event.preventDefault();
    const buttons = list.current?.querySelectorAll<HTMLButtonElement>(".ed-outline-item");
    const at = Array.from(buttons ?? []).indexOf(document.activeElement as HTMLButtonElement);
    const next = move(at < 0 ? tabStop : at, entries.length);
    setStop(next);
    buttons?.[next]?.focus();
  };

  return (
    <nav class="ed-outline" aria-labelledby={headId}>
      <h3 class="ed-outline-head" id={headId}>
        {shellMsg("ed.outline")}
      </h3>
      {report !== null && entries.length === 0 && <p class="ed-outline-empty">{shellMsg("ed.outlineEmpty")}</p>}
      {entries.length > 0 && (
        <ul class="ed-outline-list" ref={list} onKeyDown={onKeyDown}>
          {entries.map((entry, i) => (
            // By place in the list: typing above the headings moves them all, and must not make their buttons anew.
            <li key={i}>
              <button
                type="button"
                class="ed-outline-item"
                tabIndex={i === tabStop ? 0 : -1}
                aria-current={i === current ? "location" : undefined}
                title={entry.text}
                style={{ paddingInlineStart: `${8 + 12 * (entry.level - 1)}px` }}
                onFocus={() => setStop(i)}
                onClick={() => onJump(entry, entries)}
              >
                {entry.text}
              </button>
            </li>
          ))}
        </ul>
      )}
    </nav>
  );
}
