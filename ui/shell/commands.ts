// The host's menu commands and which of them may run: while the window is
// locked only closing and quitting; while a dialog is open also locking and
// sync, and Undo and Redo on the dialog's own fields.

export const MENU_COMMANDS = [
  "new-note",
  "new-notebook",
  "find",
  "settings",
  "attach",
  "sync",
  "note-history",
  "export-all",
  "import",
  "lock-now",
  "help-site",
  "help-privacy",
  "help-support",
  "toggle-preview",
  "undo",
  "redo",
  "close-window",
  "quit",
] as const;

export type MenuCommand = (typeof MENU_COMMANDS)[number];

const KNOWN = new Set<string>(MENU_COMMANDS);

export function isMenuCommand(id: string): id is MenuCommand {
  return KNOWN.has(id);
}

export interface WindowSituation {
  locked: boolean;
  dialogOpen: boolean;
}

const WHILE_LOCKED = new Set<MenuCommand>(["close-window", "quit"]);
const WHILE_DIALOG = new Set<MenuCommand>(["close-window", "quit", "lock-now", "sync", "undo", "redo"]);

/** Whether a command runs now. */
export function commandRuns(id: MenuCommand, situation: WindowSituation): boolean {
  if (situation.locked) return WHILE_LOCKED.has(id);
  if (situation.dialogOpen) return WHILE_DIALOG.has(id);
  return true;
}

/** The kind of help page a Help item opens. */
export function helpKind(id: MenuCommand): string | null {
  return id.startsWith("help-") ? id.slice("help-".length) : null;
}
