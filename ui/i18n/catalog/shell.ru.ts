// The shell catalogue in Russian.
import type { SameKeys } from "../types";
import type { shellEn } from "./shell.en";

export const shellRu: SameKeys<typeof shellEn> = {
  "app.loading": "Открываем ваши заметки…",
  "list.newNote": "Новая заметка",
  "list.emptyHint": "Нажмите ⌘N, чтобы создать здесь заметку.",
  "list.searchIn": "Искать в «{name}»",
};
