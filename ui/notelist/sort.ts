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

/**
 * The collator's order of every title seen, as numbers: a list sorted again
 * after an edit compares numbers, and only titles new since the last sort
 * meet the collator. Titles the collator holds equal share a rank.
 */
class TitleRanks {
  private sorted: string[] = [];
  private ranks = new Map<string, number>();

  constructor(private readonly compare: Compare) {}

  of(titles: Iterable<string>): ReadonlyMap<string, number> {
    const fresh = [...new Set([...titles].filter((t) => !this.ranks.has(t)))];
    if (fresh.length === 0) return this.ranks;
    if (fresh.length * 8 > this.sorted.length) {
      this.sorted = [...this.sorted, ...fresh].sort(this.compare);
    } else {
      for (const title of fresh) this.sorted.splice(this.insertionPoint(title), 0, title);
    }
    const ranks = new Map<string, number>();
    let rank = 0;
    this.sorted.forEach((title, i) => {
      if (i > 0 && this.compare(this.sorted[i - 1]!, title) !== 0) rank++;
      ranks.set(title, rank);
    });
    this.ranks = ranks;
    return ranks;
  }

  private insertionPoint(title: string): number {
    let lo = 0;
    let hi = this.sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.compare(this.sorted[mid]!, title) <= 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
}

let titleRanks: TitleRanks | null = null;

/** Whether notes already stand in the default order (the store's own), which sorting would keep. */
function inDefaultOrder(notes: readonly SortFields[]): boolean {
  for (let i = 1; i < notes.length; i++) {
    const a = notes[i - 1]!;
    const b = notes[i]!;
    const pinnedA = typeof a.pinnedAt === "number";
    if (pinnedA !== (typeof b.pinnedAt === "number")) {
      if (!pinnedA) return false;
    } else if (a.updatedAt < b.updatedAt) return false;
  }
  return true;
}

/** A new array in the order the list shows; the input is left as it was. */
export function sortNotes<T extends SortFields>(notes: readonly T[], sort: SortPreference): T[] {
  // A list as the store gives it needs no sort for the default order: ties keep their places either way.
  if (sort.field === "updated" && !sort.reverse && inDefaultOrder(notes)) return [...notes];
  const direction = sort.reverse ? -1 : 1;
  // Everything a comparison looks at is worked out once per note, as numbers.
  let titleRank: Float64Array | null = null;
  if (sort.field === "title") {
    const titles = notes.map(sortTitle);
    const ranks = (titleRanks ??= new TitleRanks((titleCompare ??= makeCompare()))).of(titles);
    // Untitled rows stay last whatever the direction: they rank past every title, outside the direction.
    titleRank = Float64Array.from(titles, (title) => (title === "" ? Number.POSITIVE_INFINITY : ranks.get(title)!));
  }
  const order = Array.from(notes.keys());
  const pinned = Uint8Array.from(notes, (n) => (typeof n.pinnedAt === "number" ? 0 : 1));
  const main = (a: number, b: number): number => {
    if (titleRank) {
      const ra = titleRank[a]!;
      const rb = titleRank[b]!;
      if (ra === rb) return 0;
      if (ra === Number.POSITIVE_INFINITY || rb === Number.POSITIVE_INFINITY) return ra === Number.POSITIVE_INFINITY ? 1 : -1;
      return direction * (ra - rb);
    }
    if (sort.field === "created") return direction * (notes[b]!.createdAt - notes[a]!.createdAt);
    return direction * (notes[b]!.updatedAt - notes[a]!.updatedAt);
  };
  order.sort((a, b) => pinned[a]! - pinned[b]! || main(a, b) || notes[b]!.updatedAt - notes[a]!.updatedAt);
  return order.map((i) => notes[i]!);
}
