// Every key the window answers, in one table: the host menu's accelerators
// (GTK handles those, the page only shows them) and the keys the page binds
// itself. The binding code asks `keyIs` and the shortcuts window draws the
// table, so what is shown is what is bound.
import { SHORTCUTS, type ShortcutCommand } from "../i18n/linux";
import type { MenuTitle } from "../i18n/menuLabels";

export interface Chord {
  /** `KeyboardEvent.key`; letters in lower case. */
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** Also matched by the key's place (`KeyboardEvent.code`), whatever the layout writes there. */
  code?: string;
  /** Matches with any modifiers held. */
  anyModifiers?: boolean;
  /** How the key is written when the key name alone does not say it ("Ctrl+?"). */
  shown?: string;
}

/** Where a key works: the whole window, or while the focus is in one place. */
export type KeyScope = "menu" | "window" | "list" | "rows" | "search" | "sidebar" | "title" | "border" | "focus";

/** The groups of the shortcuts window: the menus first, then the page's places. */
export type KeyGroup = MenuTitle | "window" | "list" | "sidebar" | "editor" | "border";

export type PageKeyId =
  | "window.palette"
  | "window.shortcuts"
  | "window.nextPane"
  | "window.previousPane"
  | "list.previous"
  | "list.next"
  | "list.first"
  | "list.last"
  | "list.open"
  | "list.trash"
  | "rows.menu"
  | "search.toList"
  | "search.clear"
  | "search.nextMatch"
  | "search.previousMatch"
  | "note.focusMode"
  | "note.leaveFocus"
  | "note.nextMatch"
  | "note.previousMatch"
  | "sidebar.previous"
  | "sidebar.next"
  | "sidebar.first"
  | "sidebar.last"
  | "sidebar.collapse"
  | "sidebar.expand"
  | "title.toBody"
  | "border.narrower"
  | "border.wider"
  | "border.muchNarrower"
  | "border.muchWider"
  | "border.narrowest"
  | "border.widest";

export type KeyId = PageKeyId | `menu.${ShortcutCommand}`;

export interface KeyBinding {
  id: KeyId;
  scope: KeyScope;
  group: KeyGroup;
  chords: readonly Chord[];
}

const ctrl = (key: string, more: Partial<Chord> = {}): Chord => ({ key, ctrl: true, ...more });

/** The keys the page binds itself, in the order the shortcuts window lists them. */
export const PAGE_KEYS: readonly KeyBinding[] = [
  { id: "window.palette", scope: "window", group: "window", chords: [ctrl("p")] },
  { id: "window.shortcuts", scope: "window", group: "window", chords: [ctrl("?", { shift: true, code: "Slash", shown: "Ctrl+?" })] },
  { id: "window.nextPane", scope: "window", group: "window", chords: [{ key: "F6" }] },
  { id: "window.previousPane", scope: "window", group: "window", chords: [{ key: "F6", shift: true }] },

  { id: "list.previous", scope: "list", group: "list", chords: [{ key: "ArrowUp" }] },
  { id: "list.next", scope: "list", group: "list", chords: [{ key: "ArrowDown" }] },
  { id: "list.first", scope: "list", group: "list", chords: [{ key: "Home" }, ctrl("ArrowUp")] },
  { id: "list.last", scope: "list", group: "list", chords: [{ key: "End" }, ctrl("ArrowDown")] },
  { id: "list.open", scope: "list", group: "list", chords: [{ key: "Enter" }] },
  { id: "list.trash", scope: "list", group: "list", chords: [{ key: "Delete" }, ctrl("Backspace")] },
  { id: "rows.menu", scope: "rows", group: "list", chords: [{ key: "F10", shift: true }, { key: "ContextMenu", anyModifiers: true }] },
  { id: "search.toList", scope: "search", group: "list", chords: [{ key: "ArrowDown" }] },
  { id: "search.clear", scope: "search", group: "list", chords: [{ key: "Escape", anyModifiers: true }] },
  { id: "search.nextMatch", scope: "search", group: "list", chords: [{ key: "Enter" }] },
  { id: "search.previousMatch", scope: "search", group: "list", chords: [{ key: "Enter", shift: true }] },

  { id: "sidebar.previous", scope: "sidebar", group: "sidebar", chords: [{ key: "ArrowUp" }] },
  { id: "sidebar.next", scope: "sidebar", group: "sidebar", chords: [{ key: "ArrowDown" }] },
  { id: "sidebar.first", scope: "sidebar", group: "sidebar", chords: [{ key: "Home" }] },
  { id: "sidebar.last", scope: "sidebar", group: "sidebar", chords: [{ key: "End" }] },
  { id: "sidebar.collapse", scope: "sidebar", group: "sidebar", chords: [{ key: "ArrowLeft" }] },
  { id: "sidebar.expand", scope: "sidebar", group: "sidebar", chords: [{ key: "ArrowRight" }] },

  { id: "title.toBody", scope: "title", group: "editor", chords: [{ key: "Enter", anyModifiers: true }] },
  { id: "note.focusMode", scope: "window", group: "editor", chords: [ctrl("f", { shift: true, code: "KeyF" })] },
  // Heard only while focus mode is on, and only when nothing nearer (a field, a menu) took the key first.
  { id: "note.leaveFocus", scope: "focus", group: "editor", chords: [{ key: "Escape" }] },
  { id: "note.nextMatch", scope: "window", group: "editor", chords: [{ key: "F3" }] },
  { id: "note.previousMatch", scope: "window", group: "editor", chords: [{ key: "F3", shift: true }] },

  { id: "border.narrower", scope: "border", group: "border", chords: [{ key: "ArrowLeft" }] },
  { id: "border.wider", scope: "border", group: "border", chords: [{ key: "ArrowRight" }] },
  { id: "border.muchNarrower", scope: "border", group: "border", chords: [{ key: "ArrowLeft", shift: true }] },
  { id: "border.muchWider", scope: "border", group: "border", chords: [{ key: "ArrowRight", shift: true }] },
  { id: "border.narrowest", scope: "border", group: "border", chords: [{ key: "Home" }, { key: "Home", shift: true }] },
  { id: "border.widest", scope: "border", group: "border", chords: [{ key: "End" }, { key: "End", shift: true }] },
];

/** "Shift+Ctrl+N" as the menu writes it, back into a chord. */
export function parseShown(shown: string): Chord {
  const parts = shown.split("+");
  const key = parts.pop()!;
  return { key: key.toLowerCase(), ctrl: parts.includes("Ctrl"), shift: parts.includes("Shift"), alt: parts.includes("Alt"), shown };
}

const MENU_GROUP_OF: Record<ShortcutCommand, MenuTitle> = {
  settings: "app",
  quit: "app",
  "new-note": "file",
  "new-notebook": "file",
  attach: "file",
  sync: "file",
  "lock-now": "file",
  "close-window": "file",
  undo: "edit",
  redo: "edit",
  find: "edit",
  "toggle-preview": "view",
};

/** The host menu's accelerators: GTK answers them even with the focus in the page. */
export const MENU_KEYS: readonly KeyBinding[] = (Object.keys(SHORTCUTS) as ShortcutCommand[]).map((command) => ({
  id: `menu.${command}` as const,
  scope: "menu",
  group: MENU_GROUP_OF[command],
  chords: [parseShown(SHORTCUTS[command])],
}));

export const KEYMAP: readonly KeyBinding[] = [...MENU_KEYS, ...PAGE_KEYS];

const BY_ID = new Map<KeyId, KeyBinding>(KEYMAP.map((binding) => [binding.id, binding]));

export function binding(id: KeyId): KeyBinding {
  return BY_ID.get(id)!;
}

export type KeyEventLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey"> & { code?: string };

const ASCII = /^[\x20-\x7e]$/;

/** Whether a key press is this chord. */
export function chordMatches(chord: Chord, event: KeyEventLike): boolean {
  if (!chord.anyModifiers) {
    if (event.metaKey || event.ctrlKey !== !!chord.ctrl || event.shiftKey !== !!chord.shift || event.altKey !== !!chord.alt) {
      return false;
    }
  }
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (key === chord.key) return true;
  if (chord.code !== undefined) return event.code === chord.code;
  // A letter typed on another alphabet's layout is known by its place, as GTK's accelerators do.
  if (/^[a-z]$/.test(chord.key) && event.key.length === 1 && !ASCII.test(event.key)) {
    return event.code === `Key${chord.key.toUpperCase()}`;
  }
  return false;
}

/** Whether a key press is one of the binding's chords. */
export function keyIs(event: KeyEventLike, id: KeyId): boolean {
  return binding(id).chords.some((chord) => chordMatches(chord, event));
}

const KEY_NAMES: Record<string, string> = {
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
  Escape: "Esc",
  ContextMenu: "Menu",
};

/** A chord as the menu writes keys: "Shift+Ctrl+N", "Ctrl+↑", "Shift+F10". */
export function chordText(chord: Chord): string {
  if (chord.shown !== undefined) return chord.shown;
  const name = KEY_NAMES[chord.key] ?? (chord.key.length === 1 ? chord.key.toUpperCase() : chord.key);
  return [chord.shift && "Shift", chord.ctrl && "Ctrl", chord.alt && "Alt", name].filter(Boolean).join("+");
}
