// The host's menu as the page shows it elsewhere (the command palette, the
// shortcuts window): its menus in order, each with its own commands and their
// labels in the host's words. menuLabels.test.ts holds this against the host's
// menu table, so the two cannot part.
import type { MenuCommand } from "../shell/commands";
import { currentLanguage } from "./language";
import type { Language } from "./types";

export type MenuTitle = "app" | "file" | "edit" | "view" | "help";

export interface MenuGroup {
  title: MenuTitle;
  commands: readonly MenuCommand[];
}

/** The host's menus in the order of the menubar; only the items the page runs. */
export const MENU_GROUPS: readonly MenuGroup[] = [
  { title: "app", commands: ["settings", "quit"] },
  {
    title: "file",
    commands: ["new-note", "new-notebook", "attach", "sync", "note-history", "import", "export-all", "lock-now", "close-window"],
  },
  { title: "edit", commands: ["undo", "redo", "find"] },
  { title: "view", commands: ["toggle-preview"] },
  { title: "help", commands: ["help-site", "help-privacy", "help-support"] },
];

export const MENU_TITLES: Record<Language, Record<MenuTitle, string>> = {
  en: { app: "Inkwarden", file: "File", edit: "Edit", view: "View", help: "Help" },
  ru: { app: "Inkwarden", file: "Файл", edit: "Правка", view: "Вид", help: "Справка" },
};

export const MENU_LABELS: Record<Language, Record<MenuCommand, string>> = {
  en: {
    settings: "Settings…",
    quit: "Quit Inkwarden",
    "new-note": "New Note",
    "new-notebook": "New Notebook",
    attach: "Attach File…",
    sync: "Sync Now",
    "note-history": "Note Version History…",
    import: "Import Notes…",
    "export-all": "Export All Notes…",
    "lock-now": "Lock Now",
    "close-window": "Close Window",
    undo: "Undo",
    redo: "Redo",
    find: "Find…",
    "toggle-preview": "Toggle Editor / Preview",
    "help-site": "Inkwarden Website",
    "help-privacy": "Privacy Policy",
    "help-support": "Contact Support",
  },
  ru: {
    settings: "Настройки…",
    quit: "Завершить Inkwarden",
    "new-note": "Новая заметка",
    "new-notebook": "Новый блокнот",
    attach: "Прикрепить файл…",
    sync: "Синхронизировать",
    "note-history": "История версий заметки…",
    import: "Импортировать заметки…",
    "export-all": "Экспортировать все заметки…",
    "lock-now": "Заблокировать сейчас",
    "close-window": "Закрыть окно",
    undo: "Отменить",
    redo: "Повторить",
    find: "Найти…",
    "toggle-preview": "Редактор / просмотр",
    "help-site": "Сайт Inkwarden",
    "help-privacy": "Политика конфиденциальности",
    "help-support": "Написать в поддержку",
  },
};

/** A menu item's label in the interface language, as the menubar shows it. */
export function menuLabel(command: MenuCommand): string {
  return MENU_LABELS[currentLanguage()][command];
}

/** A menu's title in the interface language. */
export function menuTitle(title: MenuTitle): string {
  return MENU_TITLES[currentLanguage()][title];
}
