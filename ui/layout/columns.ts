// The widths of the window's columns: the sidebar and the notes list take
// what the user stored, kept inside limits that always leave the editor its
// room; the editor takes the rest.
import { keyIs } from "../keys/keymap";

export const SIDEBAR = { min: 180, max: 360, initial: 224 } as const;
export const LIST = { min: 220, max: 520 } as const;
/** Kept for the editor beside the other columns. */
export const EDITOR_SPACE = 536;
/** At most this wide, the sidebar leaves the grid and slides in over the content. */
export const NARROW_MAX = 999.98;
const FALLBACK_WIDTH = 1200;

export type ColumnName = "side" | "list";

/** Rounded into (low, high); low when high is below it. */
export function clamp(value: number, low: number, high: number): number {
  if (high < low) return low;
  return Math.min(high, Math.max(low, Math.round(value)));
}

export function isNarrow(windowWidth: number): boolean {
  return usableWidth(windowWidth) <= NARROW_MAX;
}

function usableWidth(windowWidth: number): number {
  return windowWidth > 0 ? windowWidth : FALLBACK_WIDTH;
}

export interface ColumnLimits {
  width: number;
  min: number;
  max: number;
}

export interface ColumnLayout {
  narrow: boolean;
  /** Absent in the narrow layout, where the sidebar is not a column. */
  side: ColumnLimits | null;
  list: ColumnLimits;
}

export interface StoredWidths {
  side?: number;
  list?: number;
}

export function listDefault(windowWidth: number): number {
  const w = usableWidth(windowWidth);
  return clamp(w * (isNarrow(w) ? 0.3 : 0.24), 240, 300);
}

/** The columns for a window width and the widths the user chose. */
export function columnLayout(windowWidth: number, stored: StoredWidths): ColumnLayout {
  const w = usableWidth(windowWidth);
  const listInitial = listDefault(w);
  if (isNarrow(w)) {
    const max = clamp(w - EDITOR_SPACE, LIST.min, LIST.max);
    return { narrow: true, side: null, list: { width: clamp(stored.list ?? listInitial, LIST.min, max), min: LIST.min, max } };
  }
  const sideMax = clamp(w - EDITOR_SPACE - LIST.min, SIDEBAR.min, SIDEBAR.max);
  const side = clamp(stored.side ?? SIDEBAR.initial, SIDEBAR.min, sideMax);
  const listMax = clamp(w - EDITOR_SPACE - side, LIST.min, LIST.max);
  return {
    narrow: false,
    side: { width: side, min: SIDEBAR.min, max: sideMax },
    list: { width: clamp(stored.list ?? listInitial, LIST.min, listMax), min: LIST.min, max: listMax },
  };
}

/** The outline's column beside the note, on windows at least this wide. */
export const OUTLINE = { width: 200, minWindow: 1400 } as const;

/** Whether the outline's column fits beside the note and still leaves the editor its room. */
export function outlineFits(windowWidth: number, layout: ColumnLayout): boolean {
  if (windowWidth < OUTLINE.minWindow) return false;
  const editor = windowWidth - (layout.side?.width ?? 0) - layout.list.width;
  return editor - OUTLINE.width >= EDITOR_SPACE;
}

export const KEY_STEP = 16;
export const KEY_STEP_LARGE = 64;

/**
 * The width a key on a column border asks for, or null when the key is not
 * one of the border's (with Ctrl, Alt or Meta none is).
 */
export function widthForKey(
  key: { key: string; shiftKey: boolean; ctrlKey: boolean; altKey: boolean; metaKey: boolean },
  column: ColumnLimits,
): number | null {
  const by = (step: number) => clamp(column.width + step, column.min, column.max);
  if (keyIs(key, "border.narrower")) return by(-KEY_STEP);
  if (keyIs(key, "border.wider")) return by(KEY_STEP);
  if (keyIs(key, "border.muchNarrower")) return by(-KEY_STEP_LARGE);
  if (keyIs(key, "border.muchWider")) return by(KEY_STEP_LARGE);
  if (keyIs(key, "border.narrowest")) return column.min;
  if (keyIs(key, "border.widest")) return column.max;
  return null;
}

/** The width while dragging: where it started plus how far the pointer moved. */
export function widthForDrag(startWidth: number, startX: number, x: number, column: ColumnLimits): number {
  return clamp(startWidth + (x - startX), column.min, column.max);
}
