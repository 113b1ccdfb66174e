// What each key does and the groups of the shortcuts window, in the
// interface language: the menu's own labels for its accelerators.
import { type ShellKey, shellMsg } from "../i18n";
import { menuLabel, menuTitle } from "../i18n/menuLabels";
import type { ShortcutCommand } from "../i18n/linux";
import type { KeyBinding, KeyGroup, PageKeyId } from "./keymap";

const PAGE_LABELS: Record<PageKeyId, ShellKey> = {
  "window.palette": "keys.palette",
  "window.shortcuts": "keys.shortcuts",
  "window.nextPane": "keys.nextPane",
  "window.previousPane": "keys.previousPane",
  "list.previous": "keys.listPrevious",
  "list.next": "keys.listNext",
  "list.first": "keys.listFirst",
  "list.last": "keys.listLast",
  "list.open": "keys.listOpen",
  "list.trash": "keys.listTrash",
  "rows.menu": "keys.rowMenu",
  "search.toList": "keys.searchToList",
  "search.clear": "keys.searchClear",
  "search.nextMatch": "ed.nextMatch",
  "search.previousMatch": "ed.prevMatch",
  "note.focusMode": "keys.focusMode",
  "note.leaveFocus": "ed.focusExit",
  "note.nextMatch": "ed.nextMatch",
  "note.previousMatch": "ed.prevMatch",
  "sidebar.previous": "keys.sidebarPrevious",
  "sidebar.next": "keys.sidebarNext",
  "sidebar.first": "keys.sidebarFirst",
  "sidebar.last": "keys.sidebarLast",
  "sidebar.collapse": "keys.sidebarCollapse",
  "sidebar.expand": "keys.sidebarExpand",
  "title.toBody": "keys.titleToBody",
  "border.narrower": "keys.borderNarrower",
  "border.wider": "keys.borderWider",
  "border.muchNarrower": "keys.borderMuchNarrower",
  "border.muchWider": "keys.borderMuchWider",
  "border.narrowest": "keys.borderNarrowest",
  "border.widest": "keys.borderWidest",
};

const GROUP_LABELS: Record<Exclude<KeyGroup, "app" | "file" | "edit" | "view" | "help">, ShellKey> = {
  window: "keys.groupWindow",
  list: "keys.groupList",
  sidebar: "keys.groupSidebar",
  editor: "keys.groupEditor",
  border: "keys.groupBorder",
};

/** The groups in the order the window shows them: the menus' order, then the page's places. */
export const GROUP_ORDER: readonly KeyGroup[] = ["app", "file", "edit", "view", "window", "list", "sidebar", "editor", "border"];

export function keyLabel(binding: KeyBinding): string {
  if (binding.id.startsWith("menu.")) return menuLabel(binding.id.slice("menu.".length) as ShortcutCommand);
  return shellMsg(PAGE_LABELS[binding.id as PageKeyId]);
}

export function groupLabel(group: KeyGroup): string {
  if (group in GROUP_LABELS) return shellMsg(GROUP_LABELS[group as keyof typeof GROUP_LABELS]);
  return menuTitle(group as Exclude<KeyGroup, keyof typeof GROUP_LABELS>);
}
