// A list's keys kept up to date from the changes since they were read, in
// the order the store lists them: pinned first, then the later change, then
// the higher row number.
import type { KeyChanges, RowKey } from "./types";

const unpinned = (key: RowKey) => (typeof key.pinnedAt === "number" ? 0 : 1);

/** The store's list order. */
export function compareRowKeys(a: RowKey, b: RowKey): number {
  return unpinned(a) - unpinned(b) || b.updatedAt - a.updatedAt || b.rid - a.rid;
}

/**
 * The keys a fresh read would give now: the changed rows taken out and
 * those the list still holds put back in their places. With nothing
 * changed the very same array comes back.
 */
export function applyKeyChanges(keys: readonly RowKey[], changed: KeyChanges["changed"]): readonly RowKey[] {
  if (changed.length === 0) return keys;
  const touched = new Set(changed.map((c) => c.rid));
  const added = changed.flatMap((c) => (c.key ? [c.key] : [])).sort(compareRowKeys);
  const out: RowKey[] = [];
  let next = 0;
  for (const key of keys) {
    if (touched.has(key.rid)) continue;
    while (next < added.length && compareRowKeys(added[next]!, key) < 0) out.push(added[next++]!);
    out.push(key);
  }
  while (next < added.length) out.push(added[next++]!);
  return out;
}
