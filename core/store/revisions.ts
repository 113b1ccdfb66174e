// When an edit keeps the version it replaces. Typing keeps at most one
// version per ten minutes; a large removal, or overwriting text that someone
// else changed meanwhile, always keeps one, since that is when text is lost.
import type { ItemPatch, NoteItem } from "./item";

export const REVISION_SPACING_MS = 600_000;
const BIG_REMOVAL = 500;
const SMALL_REMOVAL = 10;

export const isBlank = (text: string): boolean => text.trim() === "";

/** How many characters of the old text the new one no longer has, at most. */
export function removedLength(oldText: string, newText: string): number {
  const shorter = Math.min(oldText.length, newText.length);
  let head = 0;
  while (head < shorter && oldText[head] === newText[head]) head += 1;
  let tail = 0;
  while (tail < shorter - head && oldText[oldText.length - 1 - tail] === newText[newText.length - 1 - tail]) tail += 1;
  return oldText.length - head - tail;
}

export function isBigChange(oldText: string, newText: string): boolean {
  if (isBlank(oldText)) return false;
  if (isBlank(newText)) return true;
  const removed = removedLength(oldText, newText);
  return removed >= BIG_REMOVAL || (removed >= SMALL_REMOVAL && removed >= oldText.length / 2);
}

export interface SeenText {
  title: string;
  body: string;
}

export interface RevisionQuestion {
  note: NoteItem;
  patch: ItemPatch<NoteItem>;
  /** What the editor last saw of the note, when it says. */
  seen?: SeenText;
  lastRevisionAt: number | null;
  now: number;
}

export function shouldTakeRevision({ note, patch, seen, lastRevisionAt, now }: RevisionQuestion): boolean {
  if (isBlank(note.title) && isBlank(note.body)) return false;
  if (patch.body !== undefined && isBigChange(note.body, patch.body)) return true;
  if (seen) {
    const overwritten = (stored: string, saw: string, writes: string | undefined) =>
      writes !== undefined && stored !== saw && stored !== writes;
    if (overwritten(note.body, seen.body, patch.body) || overwritten(note.title, seen.title, patch.title)) return true;
  }
  return lastRevisionAt === null || now - lastRevisionAt > REVISION_SPACING_MS;
}
