// What a row needs for its context menu: a right click opens it at the
// pointer, Shift+F10 or the Menu key at the row itself.
import type { VNode } from "preact";
import { useRef, useState } from "preact/hooks";
import { ContextMenu, type MenuItem } from "./ContextMenu";
import { isContextMenuKey } from "./menuPlacement";

interface OpenMenu {
  x: number;
  y: number;
  items: readonly MenuItem[];
  byKeyboard: boolean;
}

/** A keyboard-opened menu may be followed by the browser's own contextmenu event; that one is not a second request. */
const ECHO_MS = 400;

export interface ContextMenuControl {
  /** For `onContextMenu`. */
  openAtPointer(event: MouseEvent, items: readonly MenuItem[]): void;
  /** For `onKeyDown`: true when the key opened the menu. */
  openFromKey(event: KeyboardEvent, items: readonly MenuItem[]): boolean;
  /** Opens the menu at an element, as the keyboard does. */
  openAt(element: Element, items: readonly MenuItem[]): void;
  close(): void;
  isOpen: boolean;
  /** Render this somewhere in the component. */
  view: VNode | null;
}

export function useContextMenu(label?: string): ContextMenuControl {
  const [open, setOpen] = useState<OpenMenu | null>(null);
  const keyboardAt = useRef(-Infinity);
  const openAt = (element: Element, items: readonly MenuItem[]) => {
    const rect = element.getBoundingClientRect();
    keyboardAt.current = performance.now();
    setOpen({ x: rect.left + Math.min(16, rect.width / 2), y: rect.bottom, items, byKeyboard: true });
  };
  return {
    openAtPointer(event, items) {
      event.preventDefault();
      if (performance.now() - keyboardAt.current < ECHO_MS) return;
      setOpen({ x: event.clientX, y: event.clientY, items, byKeyboard: false });
    },
    openFromKey(event, items) {
      if (!isContextMenuKey(event)) return false;
      event.preventDefault();
      event.stopPropagation();
      openAt(event.currentTarget as Element, items);
      return true;
    },
    openAt,
    close: () => setOpen(null),
    isOpen: open !== null,
    view: open ? (
      <ContextMenu
        key={`${open.x},${open.y}`}
        x={open.x}
        y={open.y}
        items={open.items}
        label={label}
        focusFirst={open.byKeyboard}
        onClose={() => setOpen(null)}
      />
    ) : null,
  };
}
