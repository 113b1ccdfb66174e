// A note's read started where opening it starts (a row clicked or reached by
// the keys), so the store is already answering while the page draws the
// list's change and the new pane; the pane's load takes that answer instead
// of asking again. A read nobody takes before the current task ends is
// dropped, so a later load never takes an answer older than its own start.
import type { Item } from "../../core/store/item";

export interface NoteReader {
  get(id: string): Promise<Item | null>;
}

interface Ahead {
  repo: NoteReader;
  id: string;
  answer: Promise<Item | null>;
}

let ahead: Ahead | null = null;

/** Starts reading the note about to be opened. */
export function readAhead(repo: NoteReader, id: string): void {
  const answer = repo.get(id);
  // A failure belongs to the load that takes the answer, else to no one.
  answer.catch(() => undefined);
  const entry: Ahead = { repo, id, answer };
  ahead = entry;
  setTimeout(() => {
    if (ahead === entry) ahead = null;
  });
}

/** The read started ahead for this note through this store, if any; it is handed out once. */
export function takeReadAhead(repo: NoteReader, id: string): Promise<Item | null> | null {
  const entry = ahead;
  if (!entry || entry.repo !== repo || entry.id !== id) return null;
  ahead = null;
  return entry.answer;
}
