// What the command palette lists for a query: the menu's commands whose
// labels match it, best first, and the notes the search found, those whose
// titles match first.
import { foldYo } from "../../core/store/search";
import type { NoteSummary } from "../../core/store/types";
import type { MenuCommand } from "../shell/commands";

/** Lower case, ё as е, letters without their marks: how the palette compares. */
export function fold(text: string): string {
  return foldYo(text.toLowerCase()).normalize("NFD").replace(/\p{M}/gu, "");
}

const words = (text: string) => text.split(/[^\p{L}\p{N}]+/u).filter(Boolean);

/**
 * How well a label matches a query, lower is better; null when it does not.
 * 0: the label starts with the query; 1: a word of it does; 2: every word of
 * the query starts a word of the label, in any order; 3: the query, two
 * letters or more, is inside the label (one letter is inside nearly all).
 */
export function labelScore(label: string, query: string): number | null {
  const q = fold(query).trim();
  if (q === "") return 0;
  const l = fold(label);
  if (l.startsWith(q)) return 0;
  const labelWords = words(l);
  if (labelWords.some((word) => word.startsWith(q))) return 1;
  const queryWords = words(q);
  if (queryWords.length > 0 && queryWords.every((qw) => labelWords.some((word) => word.startsWith(qw)))) return 2;
  if (q.length >= 2 && l.includes(q)) return 3;
  return null;
}

export interface PaletteCommand {
  id: MenuCommand;
  label: string;
}

/** The commands that match, best first and otherwise in the menu's order. */
export function matchCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  return commands
    .map((command, order) => ({ command, order, score: labelScore(command.label, query) }))
    .filter((entry): entry is typeof entry & { score: number } => entry.score !== null)
    .sort((a, b) => a.score - b.score || a.order - b.order)
    .map((entry) => entry.command);
}

/** The search's notes with those whose titles match the query first, each part in the search's order. */
export function rankNotes(notes: readonly NoteSummary[], query: string): NoteSummary[] {
  return notes
    .map((note, order) => ({ note, order, score: labelScore(note.title, query) ?? 4 }))
    .sort((a, b) => a.score - b.score || a.order - b.order)
    .map((entry) => entry.note);
}
