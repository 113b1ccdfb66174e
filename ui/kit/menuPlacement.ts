// Where a context menu goes: at the pointer, shifted left and up when it
// would come closer than the margin to the window's right or bottom edge.
import { type KeyEventLike, keyIs } from "../keys/keymap";

export const MENU_MARGIN = 8;

export interface Size {
  width: number;
  height: number;
}

export function placeMenu(
  at: { x: number; y: number },
  menu: Size,
  window: Size,
  margin = MENU_MARGIN,
): { left: number; top: number } {
  const left = Math.min(at.x, window.width - margin - menu.width);
  const top = Math.min(at.y, window.height - margin - menu.height);
  // A menu larger than the window keeps its start on screen.
  return { left: Math.max(margin, left), top: Math.max(margin, top) };
}

/** Shift+F10 and the Menu key open the focused row's context menu. */
export function isContextMenuKey(event: KeyEventLike): boolean {
  return keyIs(event, "rows.menu");
}
