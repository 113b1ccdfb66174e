// The three ways every change reaches the store, inside a transaction the
// caller holds. Each marks the item pending, so the sync engine finds every
// local change without being told.
import { NotFoundError } from "../errors";
import { type Item, type ItemPatch, applyPatch, makeTombstone } from "./item";
import type { TransactionHandle } from "./localStore";
import type { ItemEntry, PendingChange } from "./types";

const freshPending = (): PendingChange => ({ changeId: null, sent: [] });

export async function insertItem(tx: TransactionHandle, item: Item): Promise<void> {
  await tx.put(item.id, { current: item, base: null, pending: freshPending() });
}

/** `read`: the entry as this transaction already read it, which saves reading it again. */
export async function updateItem<T extends Item>(
  tx: TransactionHandle,
  id: string,
  patch: ItemPatch<T>,
  now: number,
  read?: ItemEntry | null,
): Promise<T> {
  const entry = read === undefined ? await tx.get(id) : read;
  if (!entry || entry.current.deleted) throw new NotFoundError(`item not found: ${id}`);
  const next = applyPatch(entry.current as T, patch, now);
  await tx.put(id, { current: next, base: entry.base, pending: entry.pending ?? freshPending() });
  return next;
}

/** Tombstones the item; a note's last text is kept as a revision first. */
export async function removeItem(tx: TransactionHandle, id: string, now: number): Promise<void> {
  const entry = await tx.get(id);
  if (!entry || entry.current.deleted) return;
  if (entry.current.type === "note") await tx.addRevision(id, now, entry.current);
  await tx.put(id, { current: makeTombstone(entry.current, now), base: entry.base, pending: entry.pending ?? freshPending() });
}
