import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { type Chord, type KeyBinding, type KeyScope, KEYMAP, MENU_KEYS, chordMatches, chordText, keyIs } from "./keymap";
import { GROUP_ORDER, groupLabel, keyLabel } from "./labels";

afterEach(() => setLanguage("en"));

const press = (key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean } = {}, code?: string) => ({
  key,
  code,
  ctrlKey: !!mods.ctrl,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
  metaKey: !!mods.meta,
});

/** The press a chord stands for, as the browser reports it on a US layout. */
const pressOf = (chord: Chord) => press(chord.key, chord, chord.code);

/** Scopes whose keys can arrive at the same element: the window's everywhere, row menus in lists and the sidebar. */
function overlap(a: KeyScope, b: KeyScope): boolean {
  if (a === b || a === "window" || b === "window" || a === "menu" || b === "menu") return true;
  const rows = new Set<KeyScope>(["rows", "list", "sidebar"]);
  return (a === "rows" && rows.has(b)) || (b === "rows" && rows.has(a));
}

describe("the key table", () => {
  it("binds no press to two things that can hear it at once", () => {
    const clashes: string[] = [];
    const all: KeyBinding[] = [...KEYMAP];
    for (const a of all) {
      for (const b of all) {
        if (a === b || !overlap(a.scope, b.scope)) continue;
        for (const chord of a.chords) {
          if (b.chords.some((other) => chordMatches(other, pressOf(chord)))) clashes.push(`${chordText(chord)}: ${a.id} and ${b.id}`);
        }
      }
    }
    expect(clashes).toEqual([]);
  });

  it("shows the host menu's accelerators as the menu writes them", () => {
    expect(Object.fromEntries(MENU_KEYS.map((b) => [b.id.slice("menu.".length), b.chords.map(chordText).join()]))).toEqual(SHORTCUTS);
  });

  it.each(["en", "ru"] as const)("names every key and every group in %s", (lang) => {
    setLanguage(lang);
    const unnamed = KEYMAP.filter((b) => !keyLabel(b) || keyLabel(b).startsWith("keys.")).map((b) => b.id);
    expect(unnamed).toEqual([]);
    expect(KEYMAP.filter((b) => !GROUP_ORDER.includes(b.group))).toEqual([]);
    for (const group of GROUP_ORDER) expect(groupLabel(group)).not.toMatch(/^keys\./);
  });
});

describe("matching a key press", () => {
  it.each([
    ["Ctrl+P", press("p", { ctrl: true }), "window.palette", true],
    ["Ctrl+P on a Russian layout", press("з", { ctrl: true }, "KeyP"), "window.palette", true],
    ["Ctrl+P with Caps Lock", press("P", { ctrl: true }), "window.palette", true],
    ["Shift+Ctrl+P is the menu's", press("P", { ctrl: true, shift: true }), "window.palette", false],
    ["Super+Ctrl+P", press("p", { ctrl: true, meta: true }), "window.palette", false],
    ["a Latin letter elsewhere on the keys", press("l", { ctrl: true }, "KeyP"), "window.palette", false],
    ["Shift+Ctrl+/ on a US layout", press("?", { ctrl: true, shift: true }, "Slash"), "window.shortcuts", true],
    ["Shift+Ctrl+/ on a Russian layout", press(",", { ctrl: true, shift: true }, "Slash"), "window.shortcuts", true],
    ["Ctrl+/ without Shift", press("/", { ctrl: true }, "Slash"), "window.shortcuts", false],
    ["F6", press("F6"), "window.nextPane", true],
    ["Shift+F6", press("F6", { shift: true }), "window.previousPane", true],
    ["Shift+F6 is not forwards", press("F6", { shift: true }), "window.nextPane", false],
    ["Delete", press("Delete"), "list.trash", true],
    ["Ctrl+Backspace", press("Backspace", { ctrl: true }), "list.trash", true],
    ["Backspace alone", press("Backspace"), "list.trash", false],
    ["Shift+Delete", press("Delete", { shift: true }), "list.trash", false],
    ["Menu with Shift", press("ContextMenu", { shift: true }), "rows.menu", true],
    ["Ctrl+Shift+F10", press("F10", { ctrl: true, shift: true }), "rows.menu", false],
    ["Escape with Shift", press("Escape", { shift: true }), "search.clear", true],
  ] as const)("%s → %s: %s", (_, event, id, expected) => {
    expect(keyIs(event, id)).toBe(expected);
  });
});
