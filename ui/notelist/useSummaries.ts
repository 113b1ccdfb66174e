// The rows of a long list are drawn from summaries asked for as they come
// into view: the list itself holds only the keys that order it. A summary is
// good for as long as its note's key says the same change time and pin.
import { useEffect, useRef, useState } from "preact/hooks";
import type { NoteKey, NoteSummary } from "../../core/store/types";

/** More than a screenful ahead and behind, so a steady scroll rarely waits. */
export const PREFETCH_ROWS = 32;
/** Summaries kept beyond those on screen; the oldest go first. */
const KEEP = 4000;

export interface SummaryCache {
  get(key: NoteKey): NoteSummary | undefined;
  /** Adds summaries already at hand (a first screen). */
  add(summaries: readonly NoteSummary[]): void;
}

const stamp = (key: NoteKey) => `${key.updatedAt}/${key.pinnedAt}`;
const fits = (summary: NoteSummary, key: NoteKey) => summary.updatedAt === key.updatedAt && summary.pinnedAt === key.pinnedAt;

export function useSummaries(
  fetch: (ids: string[]) => Promise<NoteSummary[]>,
  keys: readonly NoteKey[] | null,
  start: number,
  end: number,
  onError: (error: unknown) => void,
): SummaryCache {
  const cache = useRef(new Map<string, NoteSummary>());
  const asked = useRef(new Set<string>());
  // What was last asked for each id, by its key: an answer that did not fit
  // that key is not asked again until the key itself changes.
  const tried = useRef(new Map<string, string>());
  const [arrived, setArrived] = useState(0);
  const latest = useRef({ fetch, onError });
  latest.current = { fetch, onError };

  const add = (summaries: readonly NoteSummary[]) => {
    const map = cache.current;
    for (const summary of summaries) {
      map.delete(summary.id);
      map.set(summary.id, summary);
    }
    for (const id of map.keys()) {
      if (map.size <= KEEP) break;
      map.delete(id);
    }
  };

  useEffect(() => {
    if (!keys) return;
    const from = Math.max(0, start - PREFETCH_ROWS);
    const to = Math.min(keys.length, end + PREFETCH_ROWS);
    const missing: NoteKey[] = [];
    for (let i = from; i < to; i++) {
      const key = keys[i]!;
      const have = cache.current.get(key.id);
      if (have && fits(have, key)) continue;
      if (asked.current.has(key.id) || tried.current.get(key.id) === stamp(key)) continue;
      missing.push(key);
    }
    if (missing.length === 0) return;
    for (const key of missing) asked.current.add(key.id);
    latest.current.fetch(missing.map((key) => key.id)).then(
      (summaries) => {
        add(summaries);
        for (const key of missing) {
          asked.current.delete(key.id);
          const have = cache.current.get(key.id);
          if (!have || !fits(have, key)) tried.current.set(key.id, stamp(key));
        }
        setArrived((n) => n + 1);
      },
      (error: unknown) => {
        for (const key of missing) {
          asked.current.delete(key.id);
          tried.current.set(key.id, stamp(key));
        }
        latest.current.onError(error);
      },
    );
    // Checked again after each answer: a note may have changed while its summary was on the way.
  }, [keys, start, end, arrived]);

  return {
    get: (key) => {
      const have = cache.current.get(key.id);
      return have && fits(have, key) ? have : undefined;
    },
    add,
  };
}
