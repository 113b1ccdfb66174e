// Which rows of a long list of fixed-height rows are in the page: the ones
// in view and a margin on each side, so that 50,000 notes cost no more than a
// screenful. Pure arithmetic, kept apart from the component for testing.

export const ROW_HEIGHT = 56;
export const MARGIN_ROWS = 8;

export interface RowWindow {
  /** First row in the page. */
  start: number;
  /** One past the last row in the page. */
  end: number;
}

/**
 * The rows to mount for a scroll position; `keep` is a row that must stay
 * in the page (the list's one tab stop), mounted in place of a margin row so
 * the total never grows.
 */
export function rowWindow(count: number, scrollTop: number, height: number, keep = -1, margin = MARGIN_ROWS): RowWindow & { extra: number } {
  const first = Math.floor(Math.max(0, scrollTop) / ROW_HEIGHT);
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, height)) / ROW_HEIGHT);
  let start = Math.max(0, Math.min(count, first - margin));
  let end = Math.max(start, Math.min(count, last + margin));
  const outside = keep >= 0 && keep < count && (keep < start || keep >= end);
  if (outside) {
    if (start < first) start += 1;
    else if (end > last) end -= 1;
  }
  return { start, end, extra: outside ? keep : -1 };
}

/** The scroll position that brings a row into view at the nearest edge; unchanged when it is in view. */
export function scrollToShow(index: number, scrollTop: number, height: number): number {
  const top = index * ROW_HEIGHT;
  const bottom = top + ROW_HEIGHT;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return Math.max(0, bottom - height);
  return scrollTop;
}

export type MoveKey = "up" | "down" | "first" | "last";

/** The row a key moves to from `at` (-1: none); -1 in an empty list. */
export function moveTarget(key: MoveKey, at: number, count: number): number {
  if (count === 0) return -1;
  switch (key) {
    case "first":
      return 0;
    case "last":
      return count - 1;
    case "up":
      return at < 0 ? count - 1 : Math.max(0, at - 1);
    case "down":
      return at < 0 ? 0 : Math.min(count - 1, at + 1);
  }
}
