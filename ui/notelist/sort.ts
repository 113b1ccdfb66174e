// The order of a notes view: pinned notes first, then by the chosen field.
// Titles are compared with one Russian collator in every interface language,
// so Latin and Cyrillic titles interleave the same way for everyone.
import type { NoteSummary } from "../../core/store/types";
import type { SortPreference } from "../app/prefs";
import { displayTitle } from "./text";

type Compare = (a: string, b: string) => number;

function makeCompare(): Compare {
  try {
    return new Intl.Collator("ru", { sensitivity: "base", numeric: true }).compare;
  } catch {
    return (a, b) => a.localeCompare(b);
  }
}

let titleCompare: Compare | null = null;

/** What sorting looks at; a list's keys are enough. */
export type SortFields = Pick<NoteSummary, "title" | "preview" | "createdAt" | "updatedAt" | "pinnedAt">;

/** The title a row is sorted by: as stored, attachment references and all. */
export const sortTitle = (note: Pick<NoteSummary, "title" | "preview">) => displayTitle(note.title, note.preview);

/** A new array in the order the list shows; the input is left as it was. */
export function sortNotes<T extends SortFields>(notes: readonly T[], sort: SortPreference): T[] {
  const compare = (titleCompare ??= makeCompare());
  const direction = sort.reverse ? -1 : 1;
  // Each title is worked out once, not once per comparison.
  const titles = sort.field === "title" ? new Map(notes.map((n) => [n, sortTitle(n)])) : null;
  const main = (a: T, b: T): number => {
    if (sort.field === "created") return direction * (b.createdAt - a.createdAt);
    if (sort.field === "title") {
      const ta = titles!.get(a)!;
      const tb = titles!.get(b)!;
      // Untitled rows stay last whatever the direction.
      if ((ta === "") !== (tb === "")) return ta === "" ? 1 : -1;
      return direction * compare(ta, tb);
    }
    return direction * (b.updatedAt - a.updatedAt);
  };
  return [...notes].sort((a, b) => {
    const pinnedA = typeof a.pinnedAt === "number";
    const pinnedB = typeof b.pinnedAt === "number";
    if (pinnedA !== pinnedB) return pinnedA ? -1 : 1;
    return main(a, b) || b.updatedAt - a.updatedAt;
  });
}
