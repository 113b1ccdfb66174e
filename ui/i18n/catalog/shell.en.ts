// The shell catalogue in English: texts of the desktop window itself.
export const shellEn = {
  "app.loading": "Opening your notes…",
  "list.newNote": "New note",
  "list.emptyHint": "Press ⌘N to create a note here.",
  "list.searchIn": "Search in “{name}”",
} as const satisfies Record<string, string>;
